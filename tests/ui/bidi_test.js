'use strict';
// The order in which mixed Arabic and left-to-right texts are drawn: names, links and paths
// from outside in the details dialog, messages of the program and of lower layers in the
// banners and rows, folders on the folder buttons. Read back from the boxes of the drawn
// characters, not from the text.

const assert = require('node:assert/strict');
const { after, before, test } = require('node:test');
const { Browser, item } = require('./harness');

let browser;
before(async () => {
  browser = await new Browser().start();
});
after(() => browser.stop());

// The boxes of words in an element's text, each searched after the one before it.
function boxes(p, selector, words) {
  return p.page.$eval(
    selector,
    (el, list) => {
      const nodes = [];
      const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      let all = '';
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        nodes.push([n, all.length]);
        all += n.data;
      }
      const at = (offset, end) => {
        const hit = nodes.filter(([n, start]) => offset >= start && (end ? offset <= start + n.data.length : offset < start + n.data.length));
        const [node, start] = end ? hit[0] : hit[hit.length - 1];
        return [node, offset - start];
      };
      let from = 0;
      return list.map((word) => {
        const i = all.indexOf(word, from);
        if (i < 0) return { word, missing: true };
        from = i + word.length;
        const range = document.createRange();
        range.setStart(...at(i, false));
        range.setEnd(...at(i + word.length, true));
        const r = range.getBoundingClientRect();
        return { word, left: r.left, right: r.right, top: r.top };
      });
    },
    words,
  );
}

// Asserts that the words are drawn on one line, each to the left (ltr) or right (rtl) of
// the one before.
async function assertOrder(p, selector, words, direction) {
  const found = await boxes(p, selector, words);
  const missing = found.filter((b) => b.missing).map((b) => b.word);
  assert.deepEqual(missing, [], `${selector}: missing words`);
  const drawn = found.map((b) => `${b.word} [${Math.round(b.left)}, ${Math.round(b.right)}]`).join(' | ');
  for (let i = 1; i < found.length; i++) {
    const [a, b] = [found[i - 1], found[i]];
    assert.ok(Math.abs(a.top - b.top) < 3, `${selector}: ${a.word} and ${b.word} on one line: ${drawn}`);
    const ok = direction === 'ltr' ? b.left >= a.right - 1 : b.right <= a.left + 1;
    assert.ok(ok, `${selector}: ${direction} order: ${drawn}`);
  }
}

const ARABIC_DIR = '/home/u/قرص خارجي/تنزيلات 2026';
const BRACKET_DIR = '/home/u/Backup (old)/2026';

// How each folder must read: its parts from left to right, and the words of its Arabic
// parts from right to left.
const FOLDERS = [
  { dir: ARABIC_DIR, ltr: ['/home/u/', 'قرص خارجي', '/', 'تنزيلات 2026'], rtl: [['قرص', 'خارجي'], ['تنزيلات', '2026']] },
  { dir: BRACKET_DIR, ltr: ['/home/u/', 'Backup', '(old)', '/2026'], rtl: [] },
];

async function assertFolder(p, selector, folder) {
  await assertOrder(p, selector, folder.ltr, 'ltr');
  for (const words of folder.rtl) await assertOrder(p, selector, words, 'rtl');
}

test('the details dialog shows bidi controls in the name, link and file, and obeys none', async () => {
  const p = await browser.open({
    list: [item({ id: 1, status: 'paused', url: 'http://127.0.0.1:8080/photo\u202Egpj.exe', output: '/home/user/Downloads/invoice\u202Efdp.exe', total: 100, done: 10 })],
  });
  await p.page.dblclick('#list .item[data-id="1"] .name');
  await p.page.waitForSelector('#infoDlg[open]');
  assert.equal(await p.text('#iName'), 'invoice\uFFFDfdp.exe');
  assert.equal(await p.text('#iUrl'), 'http://127.0.0.1:8080/photo\uFFFDgpj.exe');
  assert.equal(await p.text('#iPath'), '/home/user/Downloads/invoice\uFFFDfdp.exe');
  await assertOrder(p, '#iName', ['invoice', 'fdp', '.exe'], 'ltr');
  await assertOrder(p, '#iUrl', ['http://', 'photo', 'gpj', '.exe'], 'ltr');
  await assertOrder(p, '#iPath', ['/home/user/Downloads/', 'invoice', 'fdp', '.exe'], 'ltr');
  await p.close();
});

test('the clipboard and update banners show bidi controls from outside too', async () => {
  const p = await browser.open({
    answers: { check_update: { ok: { available: true, version: '0.6.0\u202E1-', current: '0.5.0', notes: '' } } },
  });
  await p.emit('clip', 'https://127.0.0.1/f/a\u202Egpj.exe');
  assert.equal(await p.page.getAttribute('#clipName', 'title'), 'https://127.0.0.1/f/a\uFFFDgpj.exe');
  await p.page.evaluate(() => checkUpdate(false));
  assert.equal(await p.text('#updText'), 'تحديث جديد: Velmor 0.6.0\uFFFD1- (لديك 0.5.0)');
  await p.close();
});

test('the details dialog reads an Arabic folder part by part', async () => {
  const p = await browser.open({ list: [item({ id: 1, status: 'queued', dir: ARABIC_DIR })] });
  await p.page.dblclick('#list .item[data-id="1"] .name');
  await p.page.waitForSelector('#infoDlg[open]');
  await assertFolder(p, '#iPath', FOLDERS[0]);
  await p.close();
});

test('a link\'s scheme reads http:// inside an Arabic message', async () => {
  const p = await browser.open({ answers: { add: { err: 'الرابط يجب أن يبدأ بـ http:// أو https://' } } });
  await p.page.fill('#url', 'ftp://127.0.0.1/a.zip');
  await p.page.press('#url', 'Enter');
  await p.page.waitForSelector('#errBanner:not([hidden])');
  await assertOrder(p, '#errText', ['http', '://'], 'ltr');
  await assertOrder(p, '#errText', ['https', '://'], 'ltr');
  await assertOrder(p, '#errText', ['يبدأ', 'http://', 'أو', 'https://'], 'rtl');
  await p.close();
});

test('a missing folder reads as one path in the error banner and on the folder buttons', async () => {
  for (const folder of FOLDERS) {
    const p = await browser.open({
      prefs: { dir: folder.dir },
      answers: { add: { err: `المجلد غير موجود: ${folder.dir}` }, set_defaults: { err: `المجلد غير موجود: ${folder.dir}` } },
      folder: folder.dir,
    });
    await assertFolder(p, '#dirLabel', folder);
    await p.page.fill('#url', 'http://127.0.0.1/a.zip');
    await p.page.press('#url', 'Enter');
    await p.page.waitForSelector('#errBanner:not([hidden])');
    await assertFolder(p, '#errText', folder);
    await assertOrder(p, '#errText', ['المجلد غير موجود', folder.dir], 'rtl');
    await p.page.click('#setBtn');
    await assertFolder(p, '#sDirLabel', folder);
    await p.page.evaluate(() => (document.getElementById('errBanner').hidden = true));
    await p.page.click('#sDir');
    await p.page.waitForSelector('#errBanner:not([hidden])');
    await assertFolder(p, '#errText', folder);
    await p.close();
  }
});

test('an update refusal reads the program folder the program isolated as one path', async () => {
  for (const folder of FOLDERS) {
    const refusal = `لا يمكن تحديث Velmor من داخله: المجلد \u2066${folder.dir}/velmor\u2069 يضم ملفات برامج أخرى (data). نزّل النسخة الجديدة وضعها مكانه بنفسك`;
    const p = await browser.open({
      width: 1500,
      answers: { check_update: { ok: { available: true, version: '0.6.0', current: '0.5.0', notes: '' } }, install_update: { err: refusal } },
    });
    await p.page.evaluate(() => checkUpdate(false));
    await p.page.click('#updGo');
    await p.page.waitForSelector('#errBanner:not([hidden])');
    assert.equal(await p.text('#errText'), refusal.replace(/[\u2066\u2069]/g, ''));
    await assertFolder(p, '#errText', { ...folder, ltr: [...folder.ltr, '/velmor'] });
    await assertOrder(p, '#errText', ['المجلد', folder.dir, 'يضم ملفات'], 'rtl');
    await p.close();
  }
});

test('the warning of a list that cannot be saved reads its file as one path', async () => {
  const p = await browser.open({});
  await p.emit('save-error', { file: `${ARABIC_DIR}/downloads.json`, error: 'No space left on device (os error 28)' });
  await assertFolder(p, '#noticeText', { ...FOLDERS[0], ltr: [...FOLDERS[0].ltr, '/downloads.json'] });
  await assertOrder(p, '#noticeText', ['تعذّر حفظ', '/home/u/', 'No space left'], 'rtl');
  await p.close();
});

test('a folder given to a command is no path of its own inside a longer path', async () => {
  const file = '/home/u/.config/dev.tobri.velmor/downloads.json';
  const p = await browser.open({
    prefs: { dir: '/home/u' },
    answers: { add: { err: `لم يُضف التحميل لتعذّر حفظ ${file}: No space left on device (os error 28)` } },
  });
  await p.page.fill('#url', 'http://127.0.0.1/a.zip');
  await p.page.press('#url', 'Enter');
  await p.page.waitForSelector('#errBanner:not([hidden])');
  await assertOrder(p, '#errText', ['/home/u', '/.config/dev.tobri.velmor/downloads.json'], 'ltr');
  await assertOrder(p, '#errText', ['لتعذّر حفظ', file], 'rtl');
  await p.close();
});

test('an error line of a row keeps each part of the chain in its own direction', async () => {
  const link = 'http://127.0.0.1:8080/v/out5.ts';
  const chain = `توقف تحميل المقاطع، أعد المحاولة للاستئناف: تحميل ${link}: HTTP status client error (404 Not Found) for url (${link})`;
  const file = `تعذّر إنشاء الملف: ${BRACKET_DIR}/a.zip: Permission denied (os error 13)`;
  const p = await browser.open({
    width: 1500,
    list: [
      item({ id: 1, status: 'error', kind: 'hls', error: chain }),
      item({ id: 2, status: 'error', error: file }),
      item({ id: 3, status: 'error', error: 'error sending request for url (http://127.0.0.1:8080/a.zip)' }),
    ],
  });
  const err = (id) => `#list .item[data-id="${id}"] .err`;
  // The line starts where its first part does: an English text alone reads from the left.
  const lineDir = (id) => p.page.$eval(err(id), (e) => getComputedStyle(e).direction);
  assert.deepEqual([await lineDir(1), await lineDir(2), await lineDir(3)], ['rtl', 'rtl', 'ltr']);
  await assertOrder(p, err(1), ['توقف تحميل المقاطع', 'تحميل', 'HTTP status'], 'rtl');
  await assertOrder(p, err(1), ['للاستئناف', 'تحميل', link], 'rtl');
  await assertOrder(p, err(1), ['HTTP status client error', '(404 Not Found)', 'for url', `(${link})`], 'ltr');
  await assertOrder(p, err(2), ['تعذّر إنشاء الملف', '/home/u/', 'Permission denied'], 'rtl');
  await assertOrder(p, err(2), ['/home/u/', 'Backup', '(old)', '/2026/a.zip'], 'ltr');
  await assertOrder(p, err(2), ['Permission', 'denied', '(os error 13)'], 'ltr');
  await p.close();
});
