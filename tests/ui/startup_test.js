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
  assert.deepEqual(order, ['clip', 'notice', 'video-setup', 'update-progress', 'countdown', 'item']);
  assert.deepEqual(await p.calls(), [['prefs'], ['list']]);
  assert.equal(await p.page.evaluate(() => document.activeElement.id), 'url');
  assert.equal(await p.visible('#welcomeDlg'), false);
  await p.close();
});

test('an item sent after the list was taken is shown; one sent before is superseded', async () => {
  const cases = [
    {
      name: 'completes right after the list',
      list: [item({ id: 1, status: 'downloading', total: 100, done: 50, speed: 10 })],
      before: [],
      after: [item({ id: 1, status: 'done', total: 100, done: 100 })],
      chip: 'مكتمل',
    },
    {
      name: 'progress before the list, done in it',
      list: [item({ id: 1, status: 'done', total: 100, done: 100 })],
      before: [item({ id: 1, status: 'downloading', total: 100, done: 50 })],
      after: [],
      chip: 'مكتمل',
    },
    {
      name: 'added right after the list',
      list: [],
      before: [],
      after: [item({ id: 2, status: 'queued' })],
      chip: 'في الانتظار',
    },
  ];
  for (const c of cases) {
    const p = await browser.open({ answers: { list: { hold: true } } });
    for (const it of c.before) await p.emit('item', it);
    // The reply, then each later event as its own message, as native code delivers them.
    await p.settle('list', { ok: c.list });
    await p.page.waitForFunction(() => listReady);
    for (const it of c.after) await p.emit('item', it);
    const id = (c.after[0] || c.list[0]).id;
    assert.equal(await rowText(p, id, 'chip'), c.chip, c.name);
    assert.equal(await p.page.locator('#list .item').count(), 1, c.name);
    await p.close();
  }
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
  assert.equal(await p.page.getAttribute('#dirBtn', 'title'), 'مجلد الحفظ: /home/user/تحميلات');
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
