'use strict';
// How texts sit in the right-to-left page: paths, links and names as they are, long names
// kept inside their banners, the error banner's own look, and texts true on this system.

const assert = require('node:assert/strict');
const { after, before, test } = require('node:test');
const { Browser, item } = require('./harness');

let browser;
before(async () => {
  browser = await new Browser().start();
});
after(() => browser.stop());

// The left-to-right runs inside an element: [text, direction, unicode-bidi].
const runs = (p, selector) =>
  p.page.$$eval(`${selector} bdi`, (list) =>
    list.map((b) => [b.textContent, getComputedStyle(b).direction, getComputedStyle(b).unicodeBidi]),
  );

test('paths and links inside Arabic texts are their own left-to-right runs', async () => {
  const cases = [
    ['المجلد غير موجود: /media/usb', ['/media/usb']],
    ['تعذّر إنشاء الملف: /home/user/My Files/a.zip: Permission denied (os error 13)', ['/home/user/My Files/a.zip']],
    ['error sending request for url (https://127.0.0.1/music/أغنية.mp3)', ['https://127.0.0.1/music/أغنية.mp3']],
    ['حُفظ في ~/تحميلات وانتهى.', ['~/تحميلات']],
    ['حُفظت الجدولة: تبدأ 02:00', []],
  ];
  const p = await browser.open({});
  for (const [text, want] of cases) {
    await p.page.evaluate((t) => showError(t), text);
    assert.equal(await p.text('#errBanner'), text);
    assert.deepEqual(await runs(p, '#errBanner'), want.map((w) => [w, 'ltr', 'isolate']), text);
    await p.page.evaluate((t) => showNotice(t), text);
    assert.deepEqual((await runs(p, '#noticeText')).map((r) => r[0]), want, text);
  }
  // The slash stays at the start of the path: in the banner it is the left end of the run.
  await p.page.evaluate(() => showError('المجلد غير موجود: /media/usb'));
  const order = await p.page.$eval('#errBanner bdi', (b) => {
    const range = document.createRange();
    range.setStart(b.firstChild, 0);
    range.setEnd(b.firstChild, 1);
    const slash = range.getBoundingClientRect();
    return slash.left - b.getBoundingClientRect().left;
  });
  assert.ok(order < 2, `slash ${order} px from the run's left end`);
  await p.close();
});

test('a row error line and the video dialog isolate paths too', async () => {
  const p = await browser.open({
    list: [item({ id: 1, status: 'error', error: 'تعذّر إنشاء الملف: /media/usb/a.zip: No space left on device (os error 28)' })],
    answers: { video_status: { ok: { ready: false, source: null } }, enable_video: { err: 'تعذّر الحفظ في /home/user/.local/share' } },
  });
  assert.deepEqual((await runs(p, '#list .item .err')).map((r) => r[0]), ['/media/usb/a.zip']);
  await p.page.evaluate(() => askVideo(true));
  await p.page.click('#vGo');
  await p.page.waitForSelector('#vErr:not([hidden])');
  assert.deepEqual((await runs(p, '#vErr')).map((r) => r[0]), ['/home/user/.local/share']);
  await p.close();
});

test('bidirectional controls in names are shown, not obeyed', async () => {
  const name = 'invoice\u202Efdp.exe';
  const p = await browser.open({
    list: [item({ id: 1, status: 'done', output: '/d/' + name, total: 10, done: 10 })],
  });
  assert.equal(await p.text('#list .item .name'), 'invoice\uFFFDfdp.exe');
  assert.equal(await p.text('#list .item .ext'), 'EXE');
  await p.page.click('#list .item .del');
  assert.equal(await p.text('#delName'), 'invoice\uFFFDfdp.exe');
  await p.page.keyboard.press('Escape');
  await p.emit('clip', 'https://127.0.0.1/f/%E2%80%AEgpj.scr');
  assert.equal(await p.text('#clipName'), '\uFFFDgpj.scr');
  await p.page.evaluate(() => showError('تعذّر فتح /d/a\u2067b'));
  assert.equal(await p.text('#errBanner'), 'تعذّر فتح /d/a\uFFFDb');
  await p.close();
});

test('the folder button keeps the end of the path in view, and its tooltip isolates it', async () => {
  const dir = '/home/user/مجلد طويل جدا للتحميلات/الأفلام/2026/نهاية-المسار';
  const p = await browser.open({ prefs: { dir } });
  // One left-to-right run, each Arabic folder name isolated inside it.
  const tip = '\u2066/home/user/\u2068مجلد طويل جدا للتحميلات\u2069/\u2068الأفلام\u2069/2026/\u2068نهاية-المسار\u2069\u2069';
  assert.equal(await p.page.getAttribute('#dirBtn', 'title'), 'مجلد الحفظ: ' + tip);
  const view = await p.page.$eval('#dirLabel', (label) => {
    const run = label.querySelector('bdi');
    const box = label.getBoundingClientRect();
    const text = run.getBoundingClientRect();
    return { cut: text.width > box.width, endIn: Math.abs(text.right - box.right) < 2, dir: getComputedStyle(run).direction };
  });
  assert.deepEqual(view, { cut: true, endIn: true, dir: 'ltr' });
  await p.close();
});

test('the error banner keeps its own look, not the rows\' error line', async () => {
  const p = await browser.open({});
  await p.page.evaluate(() => showError('المجلد غير موجود: /media/usb'));
  const style = await p.page.$eval('#errBanner', (b) => {
    const s = getComputedStyle(b);
    const above = document.getElementById('addForm').getBoundingClientRect().bottom;
    return {
      size: s.fontSize,
      gap: Math.round(b.getBoundingClientRect().top - above),
      bidi: s.unicodeBidi,
      direction: s.direction,
      select: s.userSelect,
    };
  });
  assert.deepEqual(style, { size: '14px', gap: 8, bidi: 'isolate', direction: 'rtl', select: 'none' });
  await p.close();
});

test('long unbroken names stay inside the clipboard and notice banners', async () => {
  const long = 'a'.repeat(300) + '.zip';
  for (const width of [1060, 740]) {
    const p = await browser.open({ width });
    await p.emit('clip', 'https://127.0.0.1/f/' + long);
    await p.emit('notice', 'اكتمل: ' + long);
    await p.page.evaluate(() => showError('تعذّر: ' + 'b'.repeat(300)));
    const faults = await p.page.evaluate(() =>
      ['clipBanner', 'notice', 'errBanner'].flatMap((id) => {
        const banner = document.getElementById(id);
        const box = banner.getBoundingClientRect();
        const shown = [...banner.querySelectorAll('*')].filter((el) => el.getClientRects().length);
        const out = shown.filter((el) => {
          const r = el.getBoundingClientRect();
          return r.right > box.right + 1 || r.left < box.left - 1;
        });
        return banner.scrollWidth > banner.clientWidth + 1 || out.length ? [id] : [];
      }),
    );
    assert.deepEqual(faults, [], `${width} px`);
    await p.close();
  }
});

test('the schedule times read hour first and start first, left to right', async () => {
  const p = await browser.open({ prefs: { schedule: { enabled: true, start: '02:00', stop: '06:30', days: [true, true, true, true, true, true, true], after: 'none' } } });
  assert.deepEqual(await runs(p, '#schedLabel'), [['02:00–06:30', 'ltr', 'isolate']]);
  await p.page.click('#schedBtn');
  assert.equal(await p.page.$eval('#sStart', (f) => getComputedStyle(f).direction), 'ltr');
  // The field's left end is the hour; Tab goes on to the minutes.
  const box = await p.page.locator('#sStart').boundingBox();
  await p.page.mouse.click(box.x + 12, box.y + box.height / 2);
  await p.page.keyboard.press('ArrowUp');
  assert.equal(await p.page.inputValue('#sStart'), '03:00');
  await p.page.keyboard.press('Tab');
  await p.page.keyboard.press('ArrowUp');
  assert.equal(await p.page.inputValue('#sStart'), '03:01');
  await p.close();
});

test('the welcome dialog opens with the focus on start', async () => {
  const p = await browser.open({ prefs: { welcomed: false } });
  await p.page.waitForSelector('#welcomeDlg[open]');
  assert.equal(await p.page.evaluate(() => document.activeElement.textContent), 'ابدأ');
  await p.page.keyboard.press('Enter');
  assert.equal(await p.visible('#tobriView'), false);
  await p.close();
});

test('at the smallest window the two list actions stay on one line', async () => {
  const p = await browser.open({ width: 720, height: 480, list: [item({ id: 1 })] });
  const tops = await p.page.$$eval('#pauseAll, #resumeAll', (b) => b.map((x) => Math.round(x.getBoundingClientRect().top)));
  assert.equal(tops[0], tops[1]);
  await p.close();
});

test('settings texts promise what this system does', async () => {
  const p = await browser.open({});
  await p.page.click('#setBtn');
  assert.equal(await p.text('#sTheme [data-theme="system"]'), 'تبعًا للنظام');
  const all = await p.page.evaluate(() => document.body.textContent);
  assert.ok(!/ويندوز|Windows|بجانب الساعة/.test(all));
  await p.page.click('#stabs [data-s="behavior"]');
  assert.equal((await p.text('label:has(#optNotify)')).trim(), 'إشعار النظام عند اكتمال كل تحميل');
  await p.close();
});
