'use strict';
// Start-up: the order of the first commands and subscriptions, the controls filled from the
// preferences, and the list joined with the item events that follow it.

const assert = require('node:assert/strict');
const { after, before, test } = require('node:test');
const { Browser, item } = require('./harness');

let browser;
before(async () => {
  browser = await new Browser().start();
});
after(() => browser.stop());

const rowText = (p, id, part) => p.page.locator(`#list .item[data-id="${id}"] .${part}`).innerText();

test('prefs come first, every subscription stands before the list is taken', async () => {
  // The clock stands still, so the timed update check cannot join the start-up calls.
  const p = await browser.open({ clock: true, list: [item({ id: 1 })] });
  const order = await p.page.evaluate(() => window.__fake.subscribed);
  assert.deepEqual(order, ['clip', 'notice', 'save-error', 'video-setup', 'update-progress', 'countdown', 'item']);
  assert.deepEqual(await p.calls(), [['prefs'], ['list']]);
  assert.equal(await p.page.evaluate(() => document.activeElement.id), 'url');
  assert.equal(await p.visible('#welcomeDlg'), false);
  await p.close();
});

test('the list joins the item events by when they were sent, not by when they arrive', async () => {
  // Each case: the events in the order native code sends them, how many of them were sent
  // before the list was taken, and which arrive before the list reply and which after it.
  const downloading = item({ id: 1, status: 'downloading', total: 100, done: 50, speed: 10 });
  const done = item({ id: 1, status: 'done', total: 100, done: 100 });
  const cases = [
    { name: 'completes between the copy and the reply', list: [downloading], events: [done], copied: 0, early: [0], late: [], chip: 'مكتمل' },
    { name: 'completes after the reply', list: [downloading], events: [done], copied: 0, early: [], late: [0], chip: 'مكتمل' },
    { name: 'progress before the copy, arriving first', list: [done], events: [downloading], copied: 1, early: [0], late: [], chip: 'مكتمل' },
    { name: 'progress before the copy, arriving last', list: [done], events: [downloading], copied: 1, early: [], late: [0], chip: 'مكتمل' },
    { name: 'progress, copy, completion', list: [downloading], events: [downloading, done], copied: 1, early: [1, 0], late: [], chip: 'مكتمل' },
    { name: 'added between the copy and the reply', list: [], events: [item({ id: 1, status: 'queued' })], copied: 0, early: [0], late: [], chip: 'في الانتظار' },
  ];
  for (const c of cases) {
    const p = await browser.open({ answers: { list: { hold: true } } });
    const seqs = [];
    for (let i = 0; i < c.events.length; i++) seqs.push(await p.page.evaluate(() => window.__fake.send()));
    for (const i of c.early) await p.deliver('item', c.events[i], seqs[i]);
    await p.settle('list', { ok: c.list, seq: c.copied });
    await p.page.waitForFunction(() => listReady);
    for (const i of c.late) await p.deliver('item', c.events[i], seqs[i]);
    assert.equal(await rowText(p, 1, 'chip'), c.chip, c.name);
    assert.equal(await p.page.locator('#list .item').count(), 1, c.name);
    await p.close();
  }
});

test('a stream that fails while the page starts still offers the video feature', async () => {
  // Sent before the list was taken, so already in it: the failure still asks, once.
  const failed = item({ id: 1, kind: 'hls', status: 'error', url: 'https://127.0.0.1/v.m3u8', error: 'لم يُعثر على ffmpeg' });
  const p = await browser.open({ answers: { list: { hold: true }, video_status: { ok: { ready: false, source: null } } } });
  const queuedSeq = await p.page.evaluate(() => window.__fake.send());
  const failedSeq = await p.page.evaluate(() => window.__fake.send());
  await p.deliver('item', { ...failed, status: 'queued', error: null }, queuedSeq);
  await p.deliver('item', failed, failedSeq);
  await p.settle('list', { ok: [failed], seq: failedSeq });
  await p.page.waitForSelector('#videoDlg[open]');
  assert.equal(await rowText(p, 1, 'chip'), 'فشل');
  assert.deepEqual((await p.calls()).filter((c) => c[0] === 'video_status').length, 1);
  await p.close();
});

test('saved values outside the selects are appended and selected', async () => {
  const p = await browser.open({
    prefs: { connections: 3, max_active: 5, speed_limit: 3145728, dir: '/home/user/تحميلات' },
  });
  const selected = (id) =>
    p.page.evaluate((i) => {
      const s = document.getElementById(i);
      return [s.options.length, s.value, s.options[s.selectedIndex].text, s.options[s.options.length - 1].text];
    }, id);
  assert.deepEqual(await selected('conns'), [7, '3', '3', '3']);
  assert.deepEqual(await selected('maxActive'), [7, '5', '5 معًا', '5 معًا']);
  assert.deepEqual(await selected('limit'), [8, '3145728', '3.00 م.ب/ث', '3.00 م.ب/ث']);
  assert.equal(await p.text('#dirLabel'), '/home/user/تحميلات');
  assert.equal(await p.page.getAttribute('#dirBtn', 'title'), 'مجلد الحفظ: \u2066/home/user/\u2068تحميلات\u2069\u2069');
  await p.page.fill('#url', 'http://127.0.0.1:9/x.zip');
  await p.page.press('#url', 'Enter');
  await p.page.waitForFunction(() => window.__fake.calls.some((c) => c[0] === 'add'));
  assert.deepEqual((await p.calls('add'))[0][1], {
    url: 'http://127.0.0.1:9/x.zip',
    dir: '/home/user/تحميلات',
    connections: 3,
    when: 'now',
  });
  await p.close();
});

test('a first start opens the welcome dialog over the loaded list', async () => {
  const p = await browser.open({ prefs: { welcomed: false }, list: [item({ id: 4 })] });
  assert.equal(await p.visible('#welcomeDlg'), true);
  assert.equal(await p.page.locator('#list .item').count(), 1);
  await p.close();
});
