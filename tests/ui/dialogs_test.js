'use strict';
// The dialogs and what each sends: delete, schedule, settings, welcome, About, video feature.

const assert = require('node:assert/strict');
const { after, before, test } = require('node:test');
const { Browser, item, SITE } = require('./harness');

let browser;
before(async () => {
  browser = await new Browser().start();
});
after(() => browser.stop());

const openDelete = (p, id) => p.page.click(`#list .item[data-id="${id}"] .del`);
const closed = (p, dialog) => p.closed(dialog);

test('delete sends the choice once and drops the row; Escape deletes nothing', async () => {
  const list = [
    item({ id: 1, status: 'done', output: '/d/one.zip' }),
    item({ id: 2, status: 'paused', output: '/d/two.zip' }),
    item({ id: 3, status: 'done', output: '/d/three.zip' }),
  ];
  const p = await browser.open({ list });
  await openDelete(p, 1);
  assert.equal(await p.text('#delName'), 'one.zip');
  assert.equal(await p.visible('#delFileRow'), true);
  await p.page.check('#delFile');
  await p.page.click('#delDlg button[value="ok"]');
  await closed(p, 'delDlg');
  assert.equal(await p.page.locator('#list .item[data-id="1"]').count(), 0);
  assert.equal(await p.text('#c-all'), '2');

  await openDelete(p, 3);
  assert.equal(await p.page.isChecked('#delFile'), false);
  await p.page.keyboard.press('Escape');
  await closed(p, 'delDlg');
  await openDelete(p, 2);
  assert.equal(await p.visible('#delFileRow'), false);
  await p.page.click('#delDlg button[value="cancel"]');
  await openDelete(p, 2);
  await p.page.click('#delDlg button[value="ok"]');
  await closed(p, 'delDlg');
  assert.deepEqual(await p.commands(), [
    ['remove', { id: 1, deleteFile: true }],
    ['remove', { id: 2, deleteFile: false }],
  ]);
  assert.equal(await p.page.locator('#list .item').count(), 1);
  await p.close();
});

test('the schedule dialog fills from the preferences and sends what it shows', async () => {
  const schedule = { enabled: true, start: '01:30', stop: '07:15', days: [true, false, false, false, false, true, false], after: 'sleep' };
  const p = await browser.open({ prefs: { schedule } });
  assert.equal(await p.text('#schedLabel'), 'الجدولة 01:30–07:15');
  assert.match(await p.page.getAttribute('#schedBtn', 'class'), /\bon\b/);
  await p.page.click('#schedBtn');
  const chips = await p.page.$$eval('#sDays label', (ls) => ls.map((l) => [l.textContent, l.querySelector('input').checked]));
  assert.deepEqual(chips, [
    ['السبت', false], ['الأحد', true], ['الإثنين', false], ['الثلاثاء', false],
    ['الأربعاء', false], ['الخميس', false], ['الجمعة', true],
  ]);
  assert.equal(await p.page.inputValue('#sStop'), '07:15');
  assert.equal(await p.page.inputValue('#sAfter'), 'sleep');

  // Saturday and Friday only, no stop time.
  for (const [i, on] of [[0, true], [1, false], [5, false], [6, true]]) {
    const box = p.page.locator('#sDays input').nth(i);
    if ((await box.isChecked()) !== on) await p.page.locator('#sDays label').nth(i).click();
  }
  await p.page.uncheck('#sHasStop');
  assert.equal(await p.page.isDisabled('#sStop'), true);
  await p.page.click('#schedDlg button[value="save"]');
  await closed(p, 'schedDlg');
  const sent = { enabled: true, start: '01:30', stop: null, days: [false, false, false, false, false, true, true], after: 'sleep' };
  assert.deepEqual(await p.commands(), [['set_schedule', { schedule: sent }]]);
  assert.equal(await p.text('#schedLabel'), 'الجدولة 01:30');
  assert.equal(await p.text('#noticeText'), 'حُفظت الجدولة: تبدأ 01:30');

  // Run with an empty start time: no validation, nothing saved.
  await p.page.click('#schedBtn');
  assert.equal(await p.page.isDisabled('#sStop'), true);
  assert.equal(await p.page.inputValue('#sStop'), '06:00');
  await p.page.fill('#sStart', '');
  await p.page.click('#schedDlg button[value="run"]');
  await closed(p, 'schedDlg');
  // A refused save keeps the page's schedule.
  await p.answer('set_schedule', { err: 'وقت غير صالح' });
  await p.page.click('#schedBtn');
  await p.page.uncheck('#sEnabled');
  await p.page.click('#schedDlg button[value="save"]');
  await p.page.waitForFunction(() => !document.getElementById('errBanner').hidden);
  assert.equal(await p.text('#errBanner'), 'وقت غير صالح');
  assert.equal(await p.text('#schedLabel'), 'الجدولة 01:30');
  const names = (await p.commands()).map((c) => c[0]);
  assert.deepEqual(names, ['set_schedule', 'run_schedule_now', 'set_schedule']);
  await p.close();
});

test('turning the schedule off says so and plain-labels the button', async () => {
  const schedule = { enabled: true, start: '02:00', stop: null, days: [true, true, true, true, true, true, true], after: 'none' };
  const p = await browser.open({ prefs: { schedule } });
  await p.page.click('#schedBtn');
  await p.page.uncheck('#sEnabled');
  await p.page.click('#schedDlg button[value="save"]');
  await p.page.waitForFunction(() => !document.getElementById('notice').hidden);
  assert.equal(await p.text('#noticeText'), 'الجدولة معطّلة');
  assert.equal(await p.text('#schedLabel'), 'الجدولة');
  await p.close();
});

test('settings take effect at once and send one preference each', async () => {
  const p = await browser.open({
    prefs: { theme: 'system', connections: 3, sound: false, show_tobri: true },
    colorScheme: 'dark',
    folder: '/home/user/جديد',
  });
  const bg = () => p.page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--bg').trim());
  assert.equal(await bg(), '#12171c', 'system follows the dark preference');
  await p.page.click('#setBtn');
  assert.equal(await p.page.inputValue('#sConns'), '3');
  assert.equal(await p.page.getAttribute('#sTheme .on', 'data-theme'), 'system');
  await p.page.click('#sTheme [data-theme="light"]');
  assert.equal(await bg(), '#f4f6f8');
  await p.page.click('#stabs [data-s="behavior"]');
  assert.equal(await p.visible('#optSound'), true);
  assert.equal(await p.visible('#sConns'), false);
  await p.page.evaluate(() => {
    window.__chimes = 0;
    const original = window.AudioContext;
    window.AudioContext = function () {
      window.__chimes++;
      return new original();
    };
  });
  await p.page.check('#optSound');
  await p.page.uncheck('#optSound');
  assert.equal(await p.page.evaluate(() => window.__chimes), 1);
  await p.page.uncheck('#optNotify');
  await p.page.uncheck('#optClip');
  await p.page.uncheck('#optTray');
  await p.page.uncheck('#showTobri');
  await p.page.waitForFunction(() => document.getElementById('tobriTab').hidden);
  await p.page.click('#stabs [data-s="general"]');
  await p.page.click('#sDir');
  await p.page.waitForFunction(() => document.getElementById('sDirLabel').textContent === '/home/user/جديد');
  await p.page.selectOption('#sConns', '16');
  await p.page.waitForFunction(() => document.getElementById('conns').value === '16');
  assert.equal(await p.text('#dirLabel'), '/home/user/جديد');
  await p.page.click('#stabs [data-s="browser"]');
  await p.page.click('#setDlg [data-link]');
  await p.page.click('#setDlg button[value="close"]');
  // The last tab shown stays selected.
  await p.page.click('#setBtn');
  assert.equal(await p.page.getAttribute('#stabs .on', 'data-s'), 'browser');
  assert.deepEqual(await p.commands(), [
    ['set_view_prefs', { theme: 'light' }],
    ['set_view_prefs', { sound: true }],
    ['set_view_prefs', { sound: false }],
    ['set_view_prefs', { notify: false }],
    ['set_view_prefs', { clipWatch: false }],
    ['set_view_prefs', { closeToTray: false }],
    ['set_view_prefs', { showTobri: false }],
    ['set_defaults', { dir: '/home/user/جديد', connections: 3 }],
    ['set_defaults', { dir: '/home/user/جديد', connections: 16 }],
    ['open_link', { url: `${SITE}/velmor/` }],
  ]);
  assert.deepEqual(await p.page.evaluate(() => window.__fake.dialogs), [
    { directory: true, defaultPath: '/home/user/Downloads', title: 'مجلد الحفظ الافتراضي' },
  ]);
  await p.close();
});

test('a refused default folder changes nothing', async () => {
  const p = await browser.open({ folder: '/gone', answers: { set_defaults: { err: 'المجلد غير موجود: /gone' } } });
  await p.page.click('#setBtn');
  await p.page.click('#sDir');
  await p.page.waitForFunction(() => !document.getElementById('errBanner').hidden);
  assert.equal(await p.text('#sDirLabel'), '/home/user/Downloads');
  assert.equal(await p.text('#dirLabel'), '/home/user/Downloads');
  await p.close();
});

test('the welcome dialog records its closing and can open the maker view', async () => {
  const cases = [
    ['games', true, 'tobri'],
    ['start', true, 'list'],
    ['escape', true, 'list'],
    ['games', false, 'list'],
  ];
  for (const [how, showTobri, view] of cases) {
    const p = await browser.open({ prefs: { welcomed: false, show_tobri: showTobri } });
    await p.page.waitForSelector('#welcomeDlg[open]');
    if (how === 'escape') await p.page.keyboard.press('Escape');
    else await p.page.click(`#welcomeDlg button[value="${how}"]`);
    await closed(p, 'welcomeDlg');
    assert.deepEqual(await p.commands(), [['set_view_prefs', { welcomed: true }]].concat(view === 'tobri' ? [['tobri_feed']] : []), how);
    assert.equal(await p.visible('#tobriView'), view === 'tobri', how);
    // What the user types next goes into the link field.
    await p.page.keyboard.type('https://127.0.0.1/a.zip');
    assert.equal(await p.page.inputValue('#url'), 'https://127.0.0.1/a.zip', how);
    await p.close();
  }
});

test('About shows the version, the video state and the licences once', async () => {
  const cases = [
    [{ ready: true, source: 'velmor' }, 'مفعّلة', false],
    [{ ready: true, source: 'system' }, 'مفعّلة (FFmpeg المثبّت في الجهاز)', false],
    [{ ready: false, source: null }, 'غير مفعّلة', true],
  ];
  for (const [status, text, link] of cases) {
    const p = await browser.open({ answers: { video_status: { ok: status } } });
    await p.page.click('#aboutBtn');
    await p.page.waitForFunction(() => document.getElementById('vState').textContent !== '…');
    assert.equal(await p.text('#aboutVer'), 'الإصدار 0.5.0');
    assert.equal(await p.text('#vState'), text);
    assert.equal(await p.visible('#vEnableAbout'), link);
    if (link) {
      await p.page.click('#vEnableAbout');
      await p.page.waitForSelector('#videoDlg[open]');
      assert.equal(await p.visible('#aboutDlg'), false);
    }
    await p.close();
  }

  const p = await browser.open();
  const fetched = [];
  p.page.on('request', (r) => r.url().endsWith('/licenses.txt') && fetched.push(r.url()));
  await p.page.click('#aboutBtn');
  await p.page.click('#licBox summary');
  await p.page.waitForFunction(() => document.getElementById('licenses').textContent.length > 1000);
  assert.match(await p.page.locator('#licenses').textContent(), /libcurl/);
  // Long lines wrap: the text reads without scrolling sideways.
  assert.ok(await p.page.$eval('#licenses', (box) => box.scrollWidth <= box.clientWidth));
  await p.page.click('#licBox summary');
  await p.page.click('#aboutDlg button[value="close"]');
  await p.page.click('#aboutBtn');
  await p.page.click('#licBox summary');
  assert.equal(fetched.length, 1);
  for (const b of await p.page.locator('#aboutDlg .links button').all()) await b.click();
  assert.deepEqual(
    (await p.commands()).filter((c) => c[0] === 'open_link').map((c) => c[1].url),
    [`${SITE}/velmor/`, `${SITE}/velmor/privacy/`, `${SITE}/terms/`, `${SITE}/`],
  );
  assert.equal(await p.text('#aboutDlg .links button:last-child'), 'tobri.dev');
  await p.close();
});

test('licences that cannot be read say so', async () => {
  const p = await browser.open();
  await p.page.route('**/licenses.txt', (route) => route.fulfill({ status: 404, body: '' }));
  await p.page.click('#aboutBtn');
  await p.page.click('#licBox summary');
  await p.page.waitForFunction(() => document.getElementById('licenses').textContent !== '…');
  assert.equal(await p.page.locator('#licenses').textContent(), 'تعذّر تحميل ملف الرخص.');
  await p.close();
});

test('the video dialog downloads the tools, shows progress and resumes failed streams', async () => {
  const list = [
    item({ id: 1, kind: 'hls', status: 'error', url: 'https://127.0.0.1/a.m3u8', error: 'ffmpeg' }),
    item({ id: 2, kind: 'file', status: 'error', url: 'https://127.0.0.1/b.zip', error: 'ffmpeg' }),
    item({ id: 3, kind: 'dash', status: 'paused', url: 'https://127.0.0.1/c.mpd' }),
  ];
  const p = await browser.open({
    list,
    answers: { video_status: { ok: { ready: false, source: null } }, enable_video: { hold: true } },
  });
  await p.page.click('#aboutBtn');
  await p.page.click('#vEnableAbout');
  await p.page.waitForSelector('#videoDlg[open]');
  assert.equal(await p.visible('#vProg'), false);
  await p.page.click('#vGo');
  assert.equal(await p.page.isDisabled('#vGo'), true);
  assert.equal(await p.page.isDisabled('#vCancel'), true);
  const progress = [
    [{ stage: 'check', done: 0, total: 0 }, 'يتحقق من الإصدار الرسمي…', 0],
    [{ stage: 'download', done: 1048576, total: 4194304 }, '1.00 م.ب من 4.00 م.ب', 25],
    [{ stage: 'extract', done: 4194304, total: 4194304 }, 'تطابقت البصمة، يستخرج الملفات…', 100],
    [{ stage: 'done', done: 4194304, total: 4194304 }, 'تم', 100],
  ];
  for (const [payload, text, width] of progress) {
    await p.emit('video-setup', payload);
    assert.equal(await p.text('#vText'), text);
    assert.equal(await p.page.evaluate(() => parseFloat(document.getElementById('vFill').style.width)), width);
  }
  await p.settle('enable_video', { err: 'البصمة لا تطابق المعلنة' });
  await p.page.waitForFunction(() => !document.getElementById('vGo').disabled);
  assert.equal(await p.text('#vErr'), 'البصمة لا تطابق المعلنة');
  assert.equal(await p.page.$eval('#vErr', (e) => getComputedStyle(e).direction), 'rtl');
  assert.equal(await p.visible('#vProg'), false);
  assert.equal(await p.visible('#errBanner'), false);
  assert.equal(await p.page.isDisabled('#vCancel'), false);

  // A library's English text reads from the left; a new try starts its progress afresh.
  await p.page.click('#vGo');
  assert.equal(await p.text('#vText'), '');
  assert.equal(await p.page.evaluate(() => parseFloat(document.getElementById('vFill').style.width)), 0);
  await p.settle('enable_video', { err: 'error sending request for url (https://127.0.0.1/ffmpeg.zip)' });
  await p.page.waitForFunction(() => !document.getElementById('vGo').disabled);
  assert.equal(await p.visible('#vProg'), false);
  assert.equal(await p.page.$eval('#vErr', (e) => getComputedStyle(e).direction), 'ltr');

  await p.answer('video_status', { ok: { ready: true, source: 'velmor' } });
  await p.answer('enable_video', { ok: null });
  await p.page.click('#vGo');
  await closed(p, 'videoDlg');
  await p.page.waitForFunction(() => !document.getElementById('notice').hidden);
  assert.equal(await p.text('#noticeText'), 'فُعّلت ميزة الفيديو ✓');
  assert.deepEqual(
    (await p.commands()).filter((c) => c[0] === 'resume'),
    [['resume', { id: 1 }]],
  );
  await p.close();
});
