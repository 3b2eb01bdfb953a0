'use strict';
// Item events after start-up: removed downloads stay removed, unknown statuses and changed
// categories are counted, and events are painted once per frame and not while hidden.

const assert = require('node:assert/strict');
const { after, before, test } = require('node:test');
const { Browser, item } = require('./harness');

let browser;
before(async () => {
  browser = await new Browser().start();
});
after(() => browser.stop());

const rowCount = (p) => p.page.locator('#list .item').count();
const counts = (p, prefix, keys) => Promise.all(keys.map((k) => p.text(`#${prefix}-${k}`)));

test('a removed download does not come back with events already on their way', async () => {
  const running = (done) => item({ id: 1, status: 'downloading', total: 1000, done, speed: 100 });
  const p = await browser.open({ list: [running(100)], answers: { remove: { hold: true } } });
  await p.page.click('#list .item[data-id="1"] .del');
  await p.page.click('#delDlg button[value="ok"]');
  // The row goes when the dialog's close event runs, which can come after the click returns.
  await p.page.waitForFunction(() => document.querySelectorAll('#list .item').length === 0);
  // Sent before the removal ran: one arrives before the reply, one after it.
  await p.emit('item', running(200));
  const late = await p.page.evaluate(() => window.__fake.send());
  assert.equal(await rowCount(p), 0);
  await p.settle('remove', { ok: null });
  await p.deliver('item', running(300), late);
  assert.equal(await rowCount(p), 0);
  assert.equal(await p.text('#totals'), 'لا تحميلات نشطة');
  // A new download that takes the free id again is shown.
  await p.emit('item', item({ id: 1, status: 'queued', url: 'http://127.0.0.1:9/new.zip' }));
  assert.equal(await rowCount(p), 1);
  assert.equal(await p.text('#list .item .name'), 'new.zip');
  await p.close();
});

test('a status the page does not know shows under other and the page keeps painting', async () => {
  const list = [
    item({ id: 1, status: 'downloading', total: 100, done: 10, speed: 2048 }),
    item({ id: 2, status: 'verifying' }),
  ];
  const p = await browser.open({ list });
  assert.equal(await p.text('#list .item[data-id="2"] .chip'), 'أخرى');
  assert.equal(await p.page.getAttribute('#list .item[data-id="2"]', 'class'), 'item other');
  assert.deepEqual(await counts(p, 'c', ['all', 'downloading', 'waiting']), ['2', '1', '0']);
  assert.equal(await p.text('#totals'), '1 قيد التحميل · 2.00 ك.ب/ث');
  await p.emit('item', item({ id: 1, status: 'done', total: 100, done: 100 }));
  await p.emit('item', item({ id: 2, status: 'paused' }));
  assert.deepEqual(await counts(p, 'c', ['all', 'downloading', 'paused', 'done']), ['2', '0', '1', '1']);
  assert.equal(await p.text('#list .item[data-id="2"] .chip'), 'متوقف');
  await p.close();
});

test('the side bar recounts when the first progress names the file', async () => {
  const start = item({ id: 1, status: 'downloading', url: 'http://127.0.0.1:9/get.php?id=1' });
  const p = await browser.open({ list: [start] });
  assert.deepEqual(await counts(p, 'k', ['other', 'video']), ['1', '0']);
  await p.emit('item', { ...start, output: '/home/user/Downloads/movie.mp4', total: 100, done: 5 });
  assert.deepEqual(await counts(p, 'k', ['other', 'video']), ['0', '1']);
  assert.equal(await p.page.getAttribute('#list .item .icon', 'class'), 'icon cat-video');
  await p.close();
});

// Records every change of the page's elements until `take` is called.
function watchChanges(p) {
  return p.page.evaluate(() => {
    window.__changes = [];
    const mark = (r) => {
      const el = r.target.nodeType === 1 ? r.target : r.target.parentElement;
      return el.id || el.getAttribute('class');
    };
    new MutationObserver((records) => window.__changes.push(...records.map(mark))).observe(document.body, {
      subtree: true,
      childList: true,
      characterData: true,
      attributes: true,
    });
    window.__frames = 0;
    const raf = window.requestAnimationFrame;
    window.requestAnimationFrame = (f) => {
      window.__frames++;
      return raf.call(window, f);
    };
  });
}

const takeChanges = (p) =>
  p.page.evaluate(async () => {
    // Two frames: the page's own, then one to be sure it has run.
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const changes = window.__changes;
    window.__changes = [];
    return changes;
  });

const progress = (done) => item({ id: 1, status: 'downloading', output: '/d/a.zip', total: 1000, done, speed: done, active: 2 });

// Sends the events as native code would within one frame, without painting in between.
const burst = (p, events) =>
  p.page.evaluate((list) => {
    for (const it of list) window.__fake.emit('item', it);
  }, events);

test('events within one frame paint the row and totals once, in place', async () => {
  const p = await browser.open({ list: [progress(0), item({ id: 2, status: 'queued' })] });
  const row = await p.page.$('#list .item[data-id="1"]');
  await watchChanges(p);
  await burst(p, [100, 200, 300, 400, 500].map(progress));
  const changes = await takeChanges(p);
  assert.equal(await p.text('#list .item[data-id="1"] .size'), '500 بايت من 1000 بايت (50.0%)');
  const count = (name) => changes.filter((c) => c === name).length;
  assert.equal(count('size'), 1, changes.join(' '));
  assert.equal(count('speed'), 1, changes.join(' '));
  assert.equal(count('totals'), 1, changes.join(' '));
  assert.equal(count('list'), 0, 'the list is not rebuilt');
  assert.equal(await p.page.evaluate((r) => r.isConnected, row), true);
  await p.close();
});

test('a hidden page does no work; shown again it paints the latest state once', async () => {
  const p = await browser.open({ list: [progress(0)] });
  await watchChanges(p);
  await p.page.evaluate(() => {
    window.__visibility = 'hidden';
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => window.__visibility });
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => window.__visibility === 'hidden' });
    document.dispatchEvent(new Event('visibilitychange'));
  });
  await burst(p, [100, 200, 300].map(progress));
  await burst(p, [item({ id: 2, status: 'queued' })]);
  assert.deepEqual(await takeChanges(p), []);
  assert.equal(await p.page.evaluate(() => window.__frames), 2, 'only the test asked for frames');
  await p.page.evaluate(() => {
    window.__visibility = 'visible';
    document.dispatchEvent(new Event('visibilitychange'));
  });
  const changes = await takeChanges(p);
  assert.equal(changes.filter((c) => c === 'size').length, 1);
  assert.equal(await p.text('#list .item[data-id="1"] .size'), '300 بايت من 1000 بايت (30.0%)');
  assert.equal(await rowCount(p), 2);
  await p.close();
});
