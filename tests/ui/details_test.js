'use strict';
// The details dialog: its facts, the file map and the speed graph, read back from the canvases.

const assert = require('node:assert/strict');
const { after, before, test } = require('node:test');
const { Browser, item, NOW } = require('./harness');

let browser;
before(async () => {
  browser = await new Browser().start();
});
after(() => browser.stop());

const LIGHT = { good: '#1e8e3e', warn: '#b7791f', seg: '#138f7a', segBg: '#e6ebef', accent2: '#1b5c9c', accent: '#138f7a' };

// The colour of canvas pixels, as #rrggbb.
function pixels(p, id, points) {
  return p.page.evaluate(
    ([canvasId, pts]) => {
      const g = document.getElementById(canvasId).getContext('2d');
      return pts.map(([x, y]) => {
        const [r, gr, b] = g.getImageData(x, y, 1, 1).data;
        return '#' + [r, gr, b].map((v) => v.toString(16).padStart(2, '0')).join('');
      });
    },
    [id, points],
  );
}

async function openDetails(p, id) {
  await p.page.click(`#list .item[data-id="${id}"] .name`, { button: 'right' });
  await p.page.click('#ctx [data-a="info"]');
  await p.page.waitForSelector('#infoDlg[open]');
}

test('the file map shows every stretch at its place', async () => {
  const list = [
    item({ id: 1, status: 'done', output: '/d/a.zip', total: 1000, done: 1000, finished_at: NOW + 60, ranges: true }),
    item({ id: 2, status: 'downloading', output: '/d/b.zip', total: 1000, done: 700, ranges: true, active: 2, connections: 8, speed: 100,
      segments: [[0, 250, 250], [250, 300, 500], [500, 700, 750], [750, 1000, 1000]] }),
    item({ id: 3, status: 'paused', output: '/d/c.zip', total: 1000, done: 400, ranges: true, connections: 4,
      segments: [[0, 250, 500], [500, 650, 1000]] }),
    item({ id: 4, status: 'downloading', kind: 'hls', title: 'درس', url: 'https://127.0.0.1/v.m3u8', pieces: [30, 120], done: 5000, active: 4, connections: 8 }),
    item({ id: 5, status: 'queued', url: 'https://127.0.0.1/q.bin', total: null }),
  ];
  const cases = [
    { id: 1, hint: 'اكتمل الملف كله', at: [[0, 10, LIGHT.good], [639, 10, LIGHT.good]],
      facts: { iSize: '1000 بايت من 1000 بايت (100.0%)', iConns: '8 كحد أقصى', iResume: 'مدعوم (الخادم يقبل الأجزاء)', iPath: '/d/a.zip' } },
    { id: 2, hint: 'خريطة الملف: 4 جزءًا، وكل خط أزرق اتصال يعمل الآن',
      at: [[639, 10, LIGHT.seg], [447, 10, LIGHT.accent2], [350, 10, LIGHT.segBg], [300, 10, LIGHT.seg], [191, 10, LIGHT.accent2], [100, 10, LIGHT.seg]],
      facts: { iConns: '2 من 8', iSize: '700 بايت من 1000 بايت (70.0%)' } },
    { id: 3, hint: 'خريطة الملف: 2 جزءًا، وكل خط أزرق اتصال يعمل الآن',
      at: [[639, 10, LIGHT.warn], [481, 10, LIGHT.warn], [470, 10, LIGHT.segBg], [319, 10, LIGHT.warn], [317, 10, LIGHT.warn], [200, 10, LIGHT.segBg]],
      facts: { iConns: '4 كحد أقصى', iRate: '—' } },
    { id: 4, hint: 'مقطع 30 من 120', at: [[639, 10, LIGHT.seg], [481, 10, LIGHT.seg], [478, 10, LIGHT.segBg]],
      facts: { iResume: 'بالمقاطع', iConns: '4 من 8', iSize: '4.88 ك.ب' } },
    { id: 5, hint: '', at: [[639, 10, LIGHT.segBg], [0, 10, LIGHT.segBg]],
      facts: { iResume: '—', iPath: '/home/user/Downloads', iDone: '—', iUrl: 'https://127.0.0.1/q.bin' } },
  ];
  const p = await browser.open({ list });
  for (const c of cases) {
    await openDetails(p, c.id);
    assert.equal(await p.page.locator('#iMapHint').textContent(), c.hint, `hint of ${c.id}`);
    assert.deepEqual(await pixels(p, 'iMap', c.at.map(([x, y]) => [x, y])), c.at.map((a) => a[2]), `map of ${c.id}`);
    for (const [id, text] of Object.entries(c.facts)) assert.equal(await p.text('#' + id), text, `${id} of ${c.id}`);
    await p.page.click('#infoDlg button[value="close"]');
    await p.closed('infoDlg');
    assert.equal(await p.page.evaluate(() => infoId), null);
  }
  // The times are local dates for the locale ar, in the Latin digits of the rest of the page,
  // also where "ar" alone means Arabic-Indic digits, as in the program's web view (this
  // chromium writes Latin ones).
  await p.page.evaluate(() => {
    const write = Date.prototype.toLocaleString;
    Date.prototype.toLocaleString = function (locales, options) {
      const arabicDigits = locales === 'ar' && !(options && options.numberingSystem);
      return write.call(this, arabicDigits ? 'ar-u-nu-arab' : locales, options);
    };
  });
  await openDetails(p, 1);
  const added = await p.text('#iAdded');
  const expected = await p.page.evaluate((t) => new Intl.DateTimeFormat('ar-u-nu-latn', { dateStyle: 'medium', timeStyle: 'short' }).format(t * 1000), NOW);
  assert.equal(added, expected);
  assert.match(added, /2026/);
  assert.doesNotMatch(await p.text('#iDone'), /[\u0660-\u0669]|^—$/);
  await p.close();
});

test('the speed graph follows the samples of its download only', async () => {
  const base = { id: 1, status: 'downloading', output: '/d/a.zip', total: 1000, done: 10, active: 1 };
  const p = await browser.open({ list: [item({ ...base }), item({ id: 2, status: 'downloading', output: '/d/z.zip' })] });
  await p.page.evaluate(() => {
    window.__labels = [];
    const fillText = CanvasRenderingContext2D.prototype.fillText;
    CanvasRenderingContext2D.prototype.fillText = function (text, ...rest) {
      window.__labels.push(text);
      return fillText.call(this, text, ...rest);
    };
  });
  await p.emit('item', item({ ...base, speed: 0 }));
  await openDetails(p, 1);
  assert.equal(await p.visible('#iSpeed'), false, 'one sample draws no graph');
  await p.emit('item', item({ ...base, speed: 0 }));
  assert.equal(await p.visible('#iSpeed'), true);
  assert.deepEqual(await pixels(p, 'iSpeed', [[320, 87], [320, 60]]), [LIGHT.accent, '#000000']);
  assert.equal(await p.page.evaluate(() => window.__labels.at(-1)), 'الأقصى 0 بايت/ث');

  await p.emit('item', item({ ...base, speed: 2048 }));
  assert.equal(await p.page.evaluate(() => window.__labels.at(-1)), 'الأقصى 2.00 ك.ب/ث');
  assert.equal(await p.text('#iRate'), '2.00 ك.ب/ث الآن · متوسط 683 بايت/ث');
  const painted = await p.page.evaluate(() => window.__labels.length);
  await p.emit('item', item({ id: 2, status: 'downloading', output: '/d/z.zip', speed: 5 }));
  assert.equal(await p.page.evaluate(() => window.__labels.length), painted, 'another download does not repaint');

  await p.page.keyboard.press('Escape');
  await p.emit('item', item({ ...base, status: 'paused', speed: 0 }));
  await openDetails(p, 1);
  assert.equal(await p.text('#iRate'), 'متوسط 683 بايت/ث');
  assert.equal(await p.visible('#iSpeed'), true, 'samples are kept after closing');
  await p.close();
});
