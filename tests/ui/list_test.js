'use strict';
// The download list: one row per status and kind, filters and counts, row buttons and the
// context menu.

const assert = require('node:assert/strict');
const { after, before, test } = require('node:test');
const { Browser, item } = require('./harness');

let browser;
before(async () => {
  browser = await new Browser().start();
});
after(() => browser.stop());

const MiB = 1048576;

// What one row shows, read from the page.
function readRow(p, id) {
  return p.page.evaluate((i) => {
    const row = document.querySelector(`#list .item[data-id="${i}"]`);
    const q = (s) => row.querySelector(s);
    const bar = q('.bar');
    const pct = (el) => (el.style.width ? parseFloat(el.style.width) : 0);
    return {
      cls: row.className,
      tile: q('.icon').className,
      ext: q('.ext').textContent,
      name: q('.name').textContent,
      chip: q('.chip').textContent,
      size: q('.size').textContent,
      speed: q('.speed').textContent,
      eta: q('.eta').textContent,
      conn: q('.conn').textContent,
      err: q('.err').textContent,
      indet: bar.classList.contains('indet'),
      fill: Math.round(pct(q('.fill')) * 10) / 10,
      segs: [...bar.querySelectorAll('.seg')].map((s) => [
        Math.round(parseFloat(s.style.insetInlineStart) * 10) / 10,
        Math.round(pct(s) * 10) / 10,
        s.classList.contains('live'),
      ]),
      toggle: q('.toggle').hidden ? null : [q('.toggle').title, q('.toggle use').getAttribute('href')],
      open: !q('.openf').hidden,
    };
  }, id);
}

test('each status and kind paints its row', async () => {
  const cases = [
    {
      it: item({ status: 'downloading', output: '/d/big.iso', total: null, done: 5 * MiB, speed: 2 * MiB, active: 3 }),
      want: { cls: 'item downloading', tile: 'icon cat-archive', ext: 'ISO', chip: 'قيد التحميل', size: '5.00 م.ب من ؟', speed: '2.00 م.ب/ث', eta: '', conn: '3 اتصال', indet: true, fill: 0, toggle: ['إيقاف مؤقت', '#i-pause'], open: false },
    },
    {
      it: item({ status: 'downloading', output: '/d/a.zip', total: 12 * MiB, done: 3 * MiB, speed: MiB, active: 0 }),
      want: { size: '3.00 م.ب من 12.0 م.ب (25.0%)', eta: 'متبقٍّ 9 ث', conn: 'يتصل…', indet: false, fill: 25 },
    },
    {
      it: item({ status: 'downloading', output: '/d/a.bin', total: 1000, done: 600, ranges: true, speed: 50, active: 2,
        segments: [[0, 250, 250], [250, 400, 500], [500, 550, 1000], [750, 750, 1000]] }),
      want: { fill: 0, segs: [[0, 25, false], [25, 15, true], [50, 5, true]], conn: '2 اتصال', tile: 'icon cat-other', ext: 'BIN' },
    },
    {
      it: item({ status: 'paused', output: '/d/a.pdf', total: 1000, done: 500, ranges: true, segments: [[0, 300, 500], [500, 700, 1000]] }),
      want: { cls: 'item paused', chip: 'متوقف', segs: [[0, 30, false], [50, 20, false]], conn: 'قابل للاستئناف', toggle: ['استئناف', '#i-play'], speed: '', eta: '' },
    },
    {
      it: item({ status: 'paused', url: 'https://127.0.0.1/x.pdf', total: null, done: 0 }),
      want: { conn: '', size: '0 بايت من ؟', indet: false },
    },
    {
      it: item({ status: 'done', output: '/d/film.mkv', total: 700 * MiB, done: 700 * MiB, segments: [[0, 10, 10]] }),
      want: { cls: 'item done', tile: 'icon cat-video', chip: 'مكتمل', size: '700.0 م.ب', fill: 100, segs: [], toggle: null, open: true },
    },
    {
      it: item({ status: 'done', output: '/d/nosize.txt', total: null, done: 2048 }),
      want: { size: '2.00 ك.ب', fill: 100, tile: 'icon cat-doc' },
    },
    {
      it: item({ status: 'error', url: 'https://127.0.0.1/a/song.mp3', error: 'HTTP status client error (404 Not Found)' }),
      want: { cls: 'item error', chip: 'فشل', err: 'HTTP status client error (404 Not Found)', toggle: ['إعادة المحاولة', '#i-retry'], tile: 'icon cat-audio' },
    },
    {
      it: item({ status: 'queued', source: 'browser', url: 'https://127.0.0.1/s/setup.exe' }),
      want: { chip: 'في الانتظار · من المتصفح', conn: 'ينتظر دوره', toggle: ['ابدأ الآن', '#i-play'], tile: 'icon cat-program' },
    },
    {
      it: item({ status: 'scheduled', url: 'https://127.0.0.1/s/pic.png' }),
      want: { chip: 'مجدول', conn: 'يبدأ في موعد الجدولة', toggle: ['ابدأ الآن', '#i-play'], tile: 'icon cat-image' },
    },
    {
      it: item({ status: 'downloading', kind: 'hls', title: 'درس', url: 'https://127.0.0.1/v/i.m3u8', pieces: [3, 120], done: 4718592, speed: 1048576, active: 4 }),
      want: { tile: 'icon cat-video', ext: 'HLS', name: 'درس.mp4', size: 'مقطع 3 من 120 · 4.50 م.ب', fill: 2.5, indet: false, eta: 'متبقٍّ 2 د 56 ث' },
    },
    {
      it: item({ status: 'downloading', kind: 'dash', url: 'https://127.0.0.1/v/m.mpd', pieces: [65000, 750000], done: MiB, speed: 0 }),
      want: { ext: 'DASH', size: '1:05 من 12:30 · 1.00 م.ب', fill: 8.7, speed: '', eta: '' },
    },
    {
      it: item({ status: 'downloading', kind: 'hls', url: 'https://127.0.0.1/v/i.m3u8', pieces: null, done: 0 }),
      want: { indet: true, fill: 0, size: '0 بايت من ؟' },
    },
  ];
  const list = cases.map((c, i) => ({ ...c.it, id: i + 1 }));
  const p = await browser.open({ list });
  for (const [i, c] of cases.entries()) {
    const row = await readRow(p, i + 1);
    for (const [key, value] of Object.entries(c.want)) {
      assert.deepEqual(row[key], value, `case ${i + 1} ${key}`);
    }
  }
  // Newest first.
  const order = await p.page.$$eval('#list .item', (rows) => rows.map((r) => Number(r.dataset.id)));
  assert.deepEqual(order, list.map((it) => it.id).reverse());
  await p.close();
});

const MIXED = [
  item({ id: 1, status: 'downloading', output: '/d/a.mp4', speed: 1000 }),
  item({ id: 2, status: 'queued', output: '/d/b.mp4' }),
  item({ id: 3, status: 'scheduled', output: '/d/c.zip' }),
  item({ id: 4, status: 'paused', output: '/d/d.zip' }),
  item({ id: 5, status: 'done', output: '/d/e.mp3' }),
  item({ id: 6, status: 'error', output: '/d/f.txt' }),
  item({ id: 7, status: 'downloading', kind: 'hls', url: 'https://127.0.0.1/i.m3u8', speed: 500 }),
];

const counts = (p, prefix) =>
  p.page.evaluate(
    (pre) => Object.fromEntries([...document.querySelectorAll(`[id^="${pre}"]`)].map((e) => [e.id.slice(2), Number(e.textContent)])),
    prefix,
  );
const shownIds = (p) => p.page.$$eval('#list .item', (rows) => rows.map((r) => Number(r.dataset.id)));

test('tabs and categories filter the list; side-bar counts cover every download', async () => {
  const p = await browser.open({ list: MIXED });
  assert.deepEqual(await counts(p, 'k-'), { all: 7, video: 3, audio: 1, archive: 2, program: 0, doc: 1, image: 0, other: 0 });
  assert.deepEqual(await counts(p, 'c-'), { all: 7, downloading: 2, waiting: 2, paused: 1, done: 1, error: 1 });
  assert.equal(await p.text('#totals'), '2 قيد التحميل · 1.46 ك.ب/ث');

  const cases = [
    ['video', 'all', [7, 2, 1], { all: 3, downloading: 2, waiting: 1, paused: 0, done: 0, error: 0 }],
    ['video', 'waiting', [2], null],
    ['all', 'waiting', [3, 2], { all: 7, downloading: 2, waiting: 2, paused: 1, done: 1, error: 1 }],
    ['archive', 'done', [], { all: 2, downloading: 0, waiting: 1, paused: 1, done: 0, error: 0 }],
  ];
  for (const [catKey, tab, ids, tabCounts] of cases) {
    await p.page.click(`#cats .cat[data-cat="${catKey}"]`);
    await p.page.click(`#tabs .tab[data-f="${tab}"]`);
    assert.deepEqual(await shownIds(p), ids, `${catKey}/${tab}`);
    if (tabCounts) assert.deepEqual(await counts(p, 'c-'), tabCounts, `${catKey}/${tab} counts`);
    assert.equal(await p.visible('#empty'), ids.length === 0);
    assert.equal(await p.page.locator('#cats .cat.on').count(), 1);
    assert.equal(await p.page.locator('#tabs .tab.on').count(), 1);
  }
  assert.equal(await p.text('#emptyText'), 'لا تحميلات هنا.');

  // A status change of a hidden download still moves the counts.
  await p.emit('item', { ...MIXED[0], status: 'done' });
  assert.deepEqual(await counts(p, 'c-'), { all: 2, downloading: 0, waiting: 1, paused: 1, done: 0, error: 0 });
  assert.equal((await counts(p, 'k-')).video, 3);
  assert.equal(await p.text('#totals'), '1 قيد التحميل · 500 بايت/ث');
  await p.close();
});

test('an empty list shows the first-start placeholder', async () => {
  const p = await browser.open({ list: [] });
  assert.equal(await p.text('#emptyText'), 'لا توجد تحميلات بعد.\nالصق رابطًا في الأعلى واضغط «تحميل».');
  assert.equal(await p.text('#totals'), 'لا تحميلات نشطة');
  await p.close();
});

test('progress events repaint a row without rebuilding the list', async () => {
  const p = await browser.open({ list: [item({ id: 1, status: 'downloading', output: '/d/a.zip', total: 100, done: 10, speed: 10 })], prefs: { speed_limit: 2097152 } });
  await p.page.evaluate(() => (document.querySelector('#list .item').dataset.mark = 'same'));
  await p.emit('item', item({ id: 1, status: 'downloading', output: '/d/a.zip', total: 100, done: 60, speed: 1572864 }));
  assert.equal(await p.page.getAttribute('#list .item', 'data-mark'), 'same');
  assert.equal(await p.text('#list .item .size'), '60 بايت من 100 بايت (60.0%)');
  assert.equal(await p.text('#totals'), '1 قيد التحميل · 1.50 م.ب/ث من 2.00 م.ب/ث');
  await p.close();
});

test('row buttons and double-click send their commands', async () => {
  const list = [
    item({ id: 1, status: 'downloading', output: '/d/a.zip' }),
    item({ id: 2, status: 'queued' }),
    item({ id: 3, status: 'error' }),
    item({ id: 4, status: 'paused' }),
    item({ id: 5, status: 'done', output: '/d/e.zip' }),
  ];
  const p = await browser.open({ list, answers: { resume: { err: 'التحميل غير موجود' } } });
  const row = (id) => `#list .item[data-id="${id}"]`;
  for (const id of [1, 2, 3, 4]) await p.page.click(`${row(id)} .toggle`);
  await p.page.click(`${row(5)} .openf`);
  await p.page.click(`${row(5)} .folder`);
  await p.page.dblclick(`${row(5)} .name`);
  const sent = await p.commands();
  assert.deepEqual(sent, [
    ['pause', { id: 1 }],
    ['start_now', { id: 2 }],
    ['resume', { id: 3 }],
    ['resume', { id: 4 }],
    ['open_file', { id: 5 }],
    ['show_in_folder', { id: 5 }],
    ['open_file', { id: 5 }],
  ]);
  assert.equal(await p.text('#errBanner'), 'التحميل غير موجود');
  await p.page.dblclick(`${row(4)} .name`);
  assert.equal(await p.visible('#infoDlg'), true);
  await p.close();
});

test('the context menu offers the entries of the status and stays inside the window', async () => {
  const list = [
    item({ id: 1, status: 'paused', url: 'https://127.0.0.1/p.zip' }),
    item({ id: 2, status: 'downloading' }),
    item({ id: 3, status: 'done', output: '/d/x.zip' }),
  ];
  const p = await browser.open({ list, width: 1060, height: 700 });
  const entries = () => p.page.$$eval('#ctx button', (bs) => bs.filter((b) => !b.hidden).map((b) => b.dataset.a));
  const cases = [
    [1, ['folder', 'resume', 'now', 'again', 'info', 'copy', 'del']],
    [2, ['folder', 'pause', 'again', 'info', 'copy', 'del']],
    [3, ['open', 'folder', 'again', 'info', 'copy', 'del']],
  ];
  for (const [id, want] of cases) {
    await p.page.click(`#list .item[data-id="${id}"] .name`, { button: 'right' });
    assert.deepEqual(await entries(), want, `status of ${id}`);
    assert.equal(await p.page.evaluate(() => document.activeElement.dataset.a), want[0]);
    await p.page.keyboard.press('Escape');
    assert.equal(await p.visible('#ctx'), false);
  }

  // Near the bottom left corner the menu is kept 4 px inside.
  await p.page.evaluate(() => {
    const row = document.querySelector('#list .item');
    row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 2, clientY: 698 }));
  });
  const box = await p.page.locator('#ctx').boundingBox();
  assert.equal(box.x, 4);
  assert.equal(Math.round(box.y + box.height), 700 - 4);
  // Its top right corner lies at the pointer where there is room.
  await p.page.mouse.down();
  await p.page.mouse.up();
  await p.page.click('#list .item[data-id="1"] .name', { button: 'right', position: { x: 5, y: 5 } });
  const at = await p.page.locator('#list .item[data-id="1"] .name').boundingBox();
  const menu = await p.page.locator('#ctx').boundingBox();
  assert.equal(Math.round(menu.x + menu.width), Math.round(at.x + 5));
  assert.equal(Math.round(menu.y), Math.round(at.y + 5));

  await p.page.click('#ctx [data-a="now"]');
  assert.equal(await p.visible('#ctx'), false);
  await p.page.click('#list .item[data-id="1"] .name', { button: 'right' });
  await p.page.click('#ctx [data-a="copy"]');
  assert.equal(await p.page.evaluate(() => navigator.clipboard.readText()), 'https://127.0.0.1/p.zip');
  assert.equal(await p.text('#noticeText'), 'نُسخ الرابط');
  await p.page.click('#list .item[data-id="1"] .name', { button: 'right' });
  await p.page.click('#ctx [data-a="again"]');
  await p.page.click('#list .item[data-id="1"] .name', { button: 'right' });
  await p.page.click('#ctx [data-a="del"]');
  assert.equal(await p.visible('#delDlg'), true);
  assert.deepEqual(await p.commands(), [
    ['start_now', { id: 1 }],
    ['redownload', { id: 1 }],
  ]);
  await p.close();
});

test('header selects send both limits and show the new cap', async () => {
  const p = await browser.open({ list: [item({ id: 1, status: 'downloading', speed: 1024 })] });
  await p.page.selectOption('#limit', '1048576');
  await p.page.selectOption('#maxActive', '6');
  assert.deepEqual(await p.calls('set_limits'), [
    ['set_limits', { maxActive: 3, speedLimit: 1048576 }],
    ['set_limits', { maxActive: 6, speedLimit: 1048576 }],
  ]);
  assert.equal(await p.text('#totals'), '1 قيد التحميل · 1.00 ك.ب/ث من 1.00 م.ب/ث');
  await p.page.click('#pauseAll');
  await p.page.click('#resumeAll');
  assert.deepEqual((await p.commands()).slice(-2), [['pause_all'], ['resume_all']]);
  await p.close();
});
