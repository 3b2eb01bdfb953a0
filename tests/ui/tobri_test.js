'use strict';
// The maker's apps view, offline with the built-in feed and online with icons from the
// maker's site (served here from the page's own files).

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, test } = require('node:test');
const { Browser, SITE } = require('./harness');

const UI_DIR = process.env.VELMOR_UI_DIR || path.join(__dirname, '..', '..', 'app', 'ui');
const BUNDLED = JSON.parse(fs.readFileSync(path.join(UI_DIR, 'tobri-feed.json'), 'utf8'));

let browser;
before(async () => {
  browser = await new Browser().start();
});
after(() => browser.stop());

function readCards(p) {
  return p.page.$$eval('#tobriGrid .kcard', (cards) =>
    cards.map((c) => {
      const icon = c.querySelector('.kicon');
      return {
        icon: icon.tagName === 'IMG' ? icon.getAttribute('src') : `letter:${icon.textContent}`,
        loaded: icon.tagName === 'IMG' ? icon.complete && icon.naturalWidth > 0 : null,
        title: c.querySelector('h4').textContent,
        about: c.querySelector('p').textContent,
        badge: c.querySelector('.kbadge').className + ':' + c.querySelector('.kbadge').textContent,
        buttons: [...c.querySelectorAll('.kact button')].map((b) => b.className + ':' + b.textContent),
      };
    }),
  );
}

async function openView(p) {
  await p.page.click('#tobriTab');
  await p.page.waitForFunction(() => document.querySelectorAll('#tobriGrid .kcard').length > 0);
  await p.page.waitForFunction(() => [...document.querySelectorAll('#tobriGrid img')].every((i) => i.complete));
}

test('the built-in feed shows three cards and its own icons offline', async () => {
  const p = await browser.open();
  await openView(p);
  assert.equal(await p.visible('#list'), false);
  assert.equal(await p.visible('#tabs'), false);
  assert.equal(await p.visible('#empty'), false);
  const cards = await readCards(p);
  assert.deepEqual(cards.map((c) => [c.icon, c.loaded]), [
    ['tobri/mirvale.webp', true],
    ['tobri/sorvik.webp', true],
    ['letter:ل', null],
  ]);
  assert.deepEqual(cards.map((c) => c.title), ['ميرفيل', 'مصرف سورفيك', 'لعبة بناء بالمكعبات']);
  assert.deepEqual(cards.map((c) => c.badge), ['kbadge:متاحة على Google Play', 'kbadge:متاحة على Google Play', 'kbadge soon:قريبًا']);
  assert.deepEqual(cards[0].buttons, ['play:Google Play', ':صفحة اللعبة']);
  assert.deepEqual(cards[2].buttons, [':صفحة اللعبة']);
  assert.equal(await p.text('#tobriSource'), 'القائمة المدمجة (بلا اتصال)');
  assert.equal(await p.text('#tobriHeadline'), BUNDLED.headline_ar);
  assert.equal(await p.text('#tobriMore'), 'كل ألعاب توبري ←');

  await p.page.click('#tobriGrid .kcard:first-child .play');
  await p.page.click('#tobriMore');
  // Back to the list and into the view again: the feed is not asked twice.
  await p.page.click('#cats .cat[data-cat="video"]');
  assert.equal(await p.visible('#list'), true);
  await p.page.click('#tobriTab');
  assert.deepEqual(await p.commands(), [
    ['tobri_feed'],
    ['open_link', { url: 'https://play.google.com/store/apps/details?id=dev.tobri.mirvale' }],
    ['open_link', { url: `${SITE}/games/` }],
  ]);
  await p.close();
});

test('a live feed shows remote icons and falls back to a letter for a broken one', async () => {
  const feed = {
    version: 1,
    headline_ar: 'جديد توبري',
    items: [
      { id: 'new', name_ar: 'لعبة جديدة', about_ar: 'وصف', badge_ar: 'متاحة', icon: `${SITE}/assets/img/new.webp`, page: `${SITE}/new/`, store: `${SITE}/store` },
      { id: 'broken', name_ar: '  بيت', icon: `${SITE}/assets/img/missing.webp`, page: null, store: null },
      { id: 'blank', name_ar: '', icon: null, page: null, store: null },
    ],
  };
  const cases = [
    ['live', ''],
    ['cache', 'آخر قائمة محفوظة (بلا اتصال)'],
  ];
  for (const [source, hint] of cases) {
    const p = await browser.open({ answers: { tobri_feed: { ok: { feed, source } }, open_link: { err: 'رابط غير مسموح' } } });
    await p.page.route(`${SITE}/**`, (route) =>
      route.request().url().endsWith('/new.webp')
        ? route.fulfill({ contentType: 'image/webp', body: fs.readFileSync(path.join(UI_DIR, 'tobri', 'sorvik.webp')) })
        : route.fulfill({ status: 404, body: '' }),
    );
    await openView(p);
    await p.page.waitForFunction(() => document.querySelectorAll('#tobriGrid .letter').length === 2);
    const cards = await readCards(p);
    assert.deepEqual(cards.map((c) => [c.icon, c.loaded]), [
      [`${SITE}/assets/img/new.webp`, true],
      ['letter:ب', null],
      ['letter:؟', null],
    ]);
    assert.deepEqual(cards.map((c) => c.badge), ['kbadge:متاحة', 'kbadge soon:', 'kbadge soon:']);
    assert.equal(await p.text('#tobriSource'), hint);
    assert.equal(await p.text('#tobriMore'), 'كل ألعاب توبري ←');
    await p.page.click('#tobriMore');
    await p.page.waitForFunction(() => !document.getElementById('errBanner').hidden);
    assert.equal(await p.text('#errBanner'), 'رابط غير مسموح');
    assert.deepEqual((await p.commands()).at(-1), ['open_link', { url: `${SITE}/games/` }]);
    await p.close();
  }
});

test('switching the view off in the settings leaves it', async () => {
  const p = await browser.open();
  await openView(p);
  await p.page.click('#setBtn');
  await p.page.click('#stabs [data-s="behavior"]');
  await p.page.uncheck('#showTobri');
  await p.page.waitForFunction(() => document.getElementById('tobriTab').hidden);
  assert.equal(await p.visible('#tobriView'), false);
  assert.equal(await p.page.getAttribute('#cats .cat.on', 'data-cat'), 'all');
  await p.close();
});
