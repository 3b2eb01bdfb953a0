'use strict';
// Texts from downloads, native messages and the feed reach the page as text: markup in them
// shows literally and runs nothing.

const assert = require('node:assert/strict');
const { after, before, test } = require('node:test');
const { Browser, item } = require('./harness');

const EVIL = '<img src=x onerror="window.__pwned=(window.__pwned||0)+1">';

let browser;
before(async () => {
  browser = await new Browser().start();
});
after(() => browser.stop());

test('markup in names, errors, notices, links, notes and the feed stays text', async () => {
  const feed = {
    version: 1,
    headline_ar: EVIL,
    items: [{ id: EVIL, name_ar: EVIL, about_ar: EVIL, badge_ar: EVIL, icon: null, page: null, store: null }],
    more: { label_ar: EVIL, url: 'https://tobri.dev/games/' },
  };
  const list = [
    item({ id: 1, status: 'error', output: `/d/${EVIL}.zip`, url: `https://127.0.0.1/${EVIL}`, error: EVIL, kind: 'hls' }),
    item({ id: 2, status: 'paused', title: EVIL, url: 'https://127.0.0.1/v.m3u8', kind: 'hls' }),
  ];
  const p = await browser.open({
    list,
    answers: {
      tobri_feed: { ok: { feed, source: 'live' } },
      check_update: { ok: { available: true, current: '0.5.0', version: EVIL, notes: EVIL } },
      enable_video: { err: EVIL },
      video_status: { ok: { ready: false, source: null } },
      add: { err: EVIL },
      app_version: { ok: EVIL },
    },
  });
  const shown = (selector) => p.page.locator(selector).textContent();

  assert.equal(await shown('#list .item[data-id="1"] .name'), `${EVIL}.zip`);
  assert.equal(await shown('#list .item[data-id="1"] .err'), EVIL);
  assert.equal(await shown('#list .item[data-id="2"] .name'), `${EVIL}.mp4`);
  await p.emit('notice', EVIL);
  assert.equal(await shown('#noticeText'), EVIL);
  await p.emit('clip', `https://127.0.0.1/${encodeURIComponent(EVIL)}`);
  assert.equal(await shown('#clipName'), EVIL);
  await p.page.fill('#url', 'https://127.0.0.1/a.zip');
  await p.page.press('#url', 'Enter');
  await p.page.waitForFunction(() => !document.getElementById('errBanner').hidden);
  assert.equal(await shown('#errBanner'), EVIL);

  await p.page.evaluate(() => checkUpdate(false));
  assert.equal(await shown('#updText'), `تحديث جديد: Velmor ${EVIL} (لديك 0.5.0)`);
  await p.page.click('#updNotes');
  assert.equal(await shown('#noticeText'), EVIL);

  await p.page.click('#list .item[data-id="1"] .del');
  assert.equal(await shown('#delName'), `${EVIL}.zip`);
  await p.page.keyboard.press('Escape');
  await p.page.dblclick('#list .item[data-id="1"] .name');
  assert.equal(await shown('#iName'), `${EVIL}.zip`);
  assert.equal(await shown('#iUrl'), `https://127.0.0.1/${EVIL}`);
  await p.page.keyboard.press('Escape');

  await p.page.click('#aboutBtn');
  await p.page.waitForFunction(() => document.getElementById('aboutVer').textContent !== '');
  assert.equal(await shown('#aboutVer'), `الإصدار ${EVIL}`);
  await p.page.click('#vEnableAbout');
  await p.page.waitForSelector('#videoDlg[open]');
  await p.page.click('#vGo');
  await p.page.waitForFunction(() => !document.getElementById('vErr').hidden);
  assert.equal(await shown('#vErr'), EVIL);
  await p.page.click('#vCancel');

  await p.page.click('#tobriTab');
  await p.page.waitForSelector('#tobriGrid .kcard');
  assert.equal(await shown('#tobriHeadline'), EVIL);
  assert.equal(await shown('#tobriGrid h4'), EVIL);
  assert.equal(await shown('#tobriGrid p'), EVIL);
  assert.equal(await shown('#tobriGrid .kbadge'), EVIL);
  assert.equal(await shown('#tobriGrid .letter'), '<');
  assert.equal(await shown('#tobriMore'), `${EVIL} ←`);

  assert.equal(await p.page.evaluate(() => window.__pwned), undefined);
  assert.equal(await p.page.locator('img[src="x"]').count(), 0);
  await p.close();
});
