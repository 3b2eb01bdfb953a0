'use strict';
// The add form with its refusals, and the error, notice, countdown, clipboard and update
// banners with their timings (Playwright's clock stands in for the page's timers).

const assert = require('node:assert/strict');
const { after, before, test } = require('node:test');
const { Browser, item } = require('./harness');

let browser;
before(async () => {
  browser = await new Browser().start();
});
after(() => browser.stop());

const tick = (p, ms) => p.page.clock.runFor(ms);

test('the add form refuses empty links and sends the rest with its selects', async () => {
  const p = await browser.open({ clock: true, folder: '/home/user/Videos' });
  for (const text of ['', '   ']) {
    await p.page.fill('#url', text);
    await p.page.press('#url', 'Enter');
    assert.equal(await p.page.evaluate(() => document.getElementById('url').validity.valid), false);
  }
  await p.page.fill('#url', 'not a link');
  await p.page.click('#addBtn');
  assert.deepEqual(await p.commands(), []);

  await p.page.click('#dirBtn');
  assert.deepEqual(await p.page.evaluate(() => window.__fake.dialogs), [
    { directory: true, defaultPath: '/home/user/Downloads', title: 'اختر مجلد الحفظ' },
  ]);
  assert.equal(await p.text('#dirLabel'), '/home/user/Videos');
  await p.page.click('#cats .cat[data-cat="doc"]');
  await p.page.click('#tabs .tab[data-f="paused"]');
  await p.page.selectOption('#conns', '16');
  await p.answer('add', { hold: true });
  await p.page.fill('#url', '  https://127.0.0.1/files/a.zip  ');
  await p.page.press('#url', 'Enter');
  assert.equal(await p.page.isDisabled('#addBtn'), true);
  await p.settle('add', { ok: 7 });
  await p.page.waitForFunction(() => !document.getElementById('addBtn').disabled);
  assert.deepEqual(await p.commands(), [
    ['add', { url: 'https://127.0.0.1/files/a.zip', dir: '/home/user/Videos', connections: 16, when: 'now' }],
  ]);
  assert.equal(await p.page.inputValue('#url'), '');
  assert.equal(await p.page.getAttribute('#cats .cat.on', 'data-cat'), 'all');
  assert.equal(await p.page.getAttribute('#tabs .tab.on', 'data-f'), 'all');
  assert.equal(await p.page.inputValue('#conns'), '16');
  assert.equal(await p.visible('#notice'), false);

  // A refusal stays in the banner with the link kept in the field.
  await p.answer('add', { err: 'الرابط يجب أن يبدأ بـ http:// أو https://' });
  await p.page.fill('#url', 'ftp://127.0.0.1/a.zip');
  await p.page.press('#url', 'Enter');
  await p.page.waitForFunction(() => !document.getElementById('errBanner').hidden);
  assert.equal(await p.text('#errBanner'), 'الرابط يجب أن يبدأ بـ http:// أو https://');
  assert.equal(await p.page.inputValue('#url'), 'ftp://127.0.0.1/a.zip');
  assert.equal(await p.page.isDisabled('#addBtn'), false);
  await p.close();
});

test('adding for the schedule while it is off warns for 8 s', async () => {
  const p = await browser.open({ clock: true });
  await p.page.selectOption('#when', 'schedule');
  await p.page.fill('#url', 'https://127.0.0.1/a.zip');
  await p.page.press('#url', 'Enter');
  await p.page.waitForFunction(() => !document.getElementById('notice').hidden);
  assert.equal(await p.text('#noticeText'), 'أُضيف «مجدولًا»، لكن الجدولة غير مفعّلة. فعّلها من زر الجدولة');
  assert.match(await p.page.getAttribute('#notice', 'class'), /warn/);
  assert.equal((await p.commands())[0][1].when, 'schedule');
  await tick(p, 7900);
  assert.equal(await p.visible('#notice'), true);
  await tick(p, 200);
  assert.equal(await p.visible('#notice'), false);
  await p.close();
});

test('stream links offer the video feature once per page load when the tools are missing', async () => {
  const p = await browser.open({ answers: { video_status: { ok: { ready: false, source: null } } } });
  await p.page.fill('#url', 'https://127.0.0.1/live/INDEX.M3U8');
  await p.page.press('#url', 'Enter');
  await p.page.waitForSelector('#videoDlg[open]');
  await p.page.click('#vCancel');
  await p.page.fill('#url', 'https://127.0.0.1/live/two.mpd');
  await p.page.press('#url', 'Enter');
  await p.page.waitForFunction(() => window.__fake.calls.filter((c) => c[0] === 'add').length === 2);
  assert.equal(await p.visible('#videoDlg'), false);
  // A stream that failed for want of FFmpeg does not offer it again either.
  await p.emit('item', item({ id: 3, kind: 'hls', status: 'error', error: 'لم يُعثر على FFmpeg' }));
  assert.equal(await p.visible('#videoDlg'), false);
  await p.close();
});

test('a failed stream whose error names ffmpeg offers the video feature; a file does not', async () => {
  const cases = [
    [item({ id: 1, kind: 'file', status: 'error', error: 'ffmpeg missing' }), false],
    [item({ id: 1, kind: 'hls', status: 'error', error: 'no FfMpEg here' }), true],
    [item({ id: 1, kind: 'dash', status: 'paused', error: 'ffmpeg' }), false],
  ];
  for (const [it, offered] of cases) {
    const p = await browser.open({ answers: { video_status: { ok: { ready: false, source: null } } } });
    await p.emit('item', it);
    if (offered) await p.page.waitForSelector('#videoDlg[open]');
    else await p.page.waitForFunction(() => true);
    assert.equal(await p.visible('#videoDlg'), offered, JSON.stringify(it));
    await p.close();
  }
});

test('errors, notices and the countdown keep their times', async () => {
  const p = await browser.open({ clock: true });
  await p.page.evaluate(() => showError('الأول'));
  await tick(p, 4000);
  await p.page.evaluate(() => showError('الثاني'));
  await tick(p, 5900);
  assert.equal(await p.text('#errBanner'), 'الثاني');
  await tick(p, 200);
  assert.equal(await p.visible('#errBanner'), false);

  await p.emit('notice', 'بدأت دفعة الجدولة: 2 تحميل');
  assert.equal(await p.text('#noticeText'), 'بدأت دفعة الجدولة: 2 تحميل');
  assert.doesNotMatch(await p.page.getAttribute('#notice', 'class'), /warn/);
  await tick(p, 8100);
  assert.equal(await p.visible('#notice'), false);

  await p.emit('countdown', { action: 'shutdown', seconds: 3 });
  const texts = [await p.text('#noticeText')];
  for (let i = 0; i < 3; i++) {
    assert.equal(await p.visible('#cancelAfter'), true);
    await tick(p, 1000);
    texts.push(await p.text('#noticeText'));
  }
  assert.deepEqual(texts, [3, 2, 1, 0].map((n) => `انتهت تحميلات الجدولة. إطفاء الجهاز بعد ${n} ثانية`));
  assert.equal(await p.visible('#cancelAfter'), false);
  await tick(p, 20000);
  assert.equal(await p.visible('#notice'), true, 'the last count stays');

  await p.emit('countdown', { action: 'sleep', seconds: 60 });
  assert.equal(await p.text('#noticeText'), 'انتهت تحميلات الجدولة. سكون الجهاز بعد 60 ثانية');
  await tick(p, 2000);
  await p.page.click('#cancelAfter');
  await p.page.waitForFunction(() => document.getElementById('cancelAfter').hidden);
  assert.equal(await p.text('#noticeText'), 'أُلغي ما بعد الانتهاء');
  await tick(p, 5000);
  assert.equal(await p.text('#noticeText'), 'أُلغي ما بعد الانتهاء', 'the countdown stopped');
  assert.deepEqual(await p.commands(), [['cancel_after']]);
  await p.close();
});

test('a list that cannot be saved is warned of once, until a save works again', async () => {
  const p = await browser.open({ clock: true });
  const file = '/home/user/.config/dev.tobri.velmor/downloads.json';
  const full = { file, error: 'No space left on device (os error 28)' };
  await p.emit('save-error', full);
  const warning = `تعذّر حفظ قائمة التحميلات في ${file}: No space left on device (os error 28)`;
  assert.equal(await p.text('#noticeText'), warning);
  assert.match(await p.page.getAttribute('#notice', 'class'), /warn/);
  assert.deepEqual(await p.page.$$eval('#noticeText bdi', (runs) => runs.map((r) => [r.dir, r.textContent])), [
    ['ltr', file],
    ['ltr', 'No space left on device (os error 28)'],
  ]);
  await p.shot('save-error');
  await tick(p, 60000);
  assert.equal(await p.visible('#notice'), true, 'the warning stays');

  // Further failures while it fails say nothing new, even once another notice took its place.
  await p.emit('notice', 'بدأت دفعة الجدولة: 2 تحميل');
  await p.emit('save-error', { file, error: 'Read-only file system (os error 30)' });
  assert.equal(await p.text('#noticeText'), 'بدأت دفعة الجدولة: 2 تحميل');
  await p.emit('save-error', null);
  assert.equal(await p.visible('#notice'), true, 'another notice is not taken away');

  // A save that works takes the warning away; the next failure warns again.
  await p.emit('save-error', full);
  assert.equal(await p.text('#noticeText'), warning);
  await p.emit('save-error', full);
  await p.emit('save-error', null);
  assert.equal(await p.visible('#notice'), false);
  await p.close();
});

test('the clipboard banner offers new links and adds with the saved defaults', async () => {
  const list = [
    item({ id: 1, status: 'done', url: 'https://127.0.0.1/done.zip' }),
    item({ id: 2, status: 'error', url: 'https://127.0.0.1/failed.zip' }),
  ];
  const p = await browser.open({ clock: true, list, prefs: { dir: '/home/user/dl', connections: 4 } });
  await p.emit('clip', 'https://127.0.0.1/done.zip');
  assert.equal(await p.visible('#clipBanner'), false);
  await p.emit('clip', 'https://127.0.0.1/failed.zip');
  assert.equal(await p.visible('#clipBanner'), true);
  await tick(p, 20000);
  await p.emit('clip', 'https://127.0.0.1/path/%D9%85%D9%84%D9%81.iso');
  assert.equal(await p.text('#clipName'), 'ملف.iso');
  assert.equal(await p.page.getAttribute('#clipName', 'title'), 'https://127.0.0.1/path/%D9%85%D9%84%D9%81.iso');
  await tick(p, 29900);
  assert.equal(await p.visible('#clipBanner'), true);
  await tick(p, 200);
  assert.equal(await p.visible('#clipBanner'), false);

  await p.emit('clip', 'https://127.0.0.1/next.zip');
  await p.page.click('#clipNo');
  assert.equal(await p.visible('#clipBanner'), false);
  await p.emit('clip', 'https://127.0.0.1/go.zip');
  await p.page.click('#clipGo');
  assert.equal(await p.visible('#clipBanner'), false);
  assert.deepEqual(await p.commands(), [
    ['add', { url: 'https://127.0.0.1/go.zip', dir: '/home/user/dl', connections: 4, when: 'now' }],
  ]);
  await p.close();
});

test('update checks run 4 s after start and daily; the banner installs', async () => {
  const offer = { available: true, current: '0.5.0', version: '0.6.0', notes: 'إصلاحات' };
  const p = await browser.open({ clock: true, answers: { check_update: { ok: offer } } });
  const checks = async () => (await p.calls('check_update')).length;
  await tick(p, 3900);
  assert.equal(await checks(), 0);
  await tick(p, 200);
  assert.equal(await checks(), 1);
  assert.equal(await p.text('#updText'), 'تحديث جديد: Velmor 0.6.0 (لديك 0.5.0)');
  assert.equal(await p.page.locator('#updState').textContent(), 'التحديثات: الإصدار 0.6.0 متاح');
  await p.page.click('#updNotes');
  assert.equal(await p.text('#noticeText'), 'إصلاحات');
  await tick(p, 60000);
  assert.equal(await p.visible('#notice'), true, 'notes stay');
  await p.page.click('#updClose');
  assert.equal(await p.visible('#updBanner'), false);
  await tick(p, 86400000);
  assert.equal(await checks(), 2);
  assert.equal(await p.visible('#updBanner'), true, 'a silent check shows it again');

  await p.answer('install_update', { hold: true });
  await p.page.click('#updGo');
  assert.equal(await p.page.isDisabled('#updGo'), true);
  assert.equal(await p.text('#updText'), 'يبدأ التحديث… التحميلات الجارية تُحفظ وتُستأنف بعده');
  await p.emit('update-progress', { stage: 'download', done: 1048576, total: null });
  assert.equal(await p.text('#updText'), 'يُنزّل التحديث 1.00 م.ب');
  await p.emit('update-progress', { stage: 'download', done: 1048576, total: 4194304 });
  assert.equal(await p.text('#updText'), 'يُنزّل التحديث 1.00 م.ب من 4.00 م.ب');
  await p.emit('update-progress', { stage: 'install' });
  assert.equal(await p.text('#updText'), 'يثبّت التحديث، وسيُعاد تشغيل البرنامج…');
  await p.settle('install_update', { err: 'فشل التحديث: انقطع الاتصال' });
  await p.page.waitForFunction(() => !document.getElementById('updGo').disabled);
  assert.equal(await p.text('#errBanner'), 'فشل التحديث: انقطع الاتصال');
  assert.equal(await p.text('#updText'), 'تعذّر التحديث. حاول لاحقًا، أو نزّله من tobri.dev/velmor');
  await p.close();
});

test('manual and silent checks answer differently', async () => {
  const cases = [
    [{ ok: { available: false, current: '0.5.0' } }, 'التحديثات: لديك أحدث إصدار (0.5.0)', 'لديك أحدث إصدار ✓', null],
    [{ err: 'تعذّر فحص التحديثات: timeout' }, 'التحديثات: تعذّر الفحص', null, 'تعذّر فحص التحديثات: timeout'],
  ];
  for (const [answer, state, notice, error] of cases) {
    const p = await browser.open({ clock: true, answers: { check_update: answer } });
    await tick(p, 4100);
    assert.equal(await p.page.locator('#updState').textContent(), state);
    assert.equal(await p.visible('#notice'), false);
    assert.equal(await p.visible('#errBanner'), false);
    await p.page.click('#aboutBtn');
    await p.page.click('#updCheck');
    await p.page.waitForFunction(() => window.__fake.calls.filter((c) => c[0] === 'check_update').length === 2);
    await p.page.waitForFunction(() => !document.getElementById('notice').hidden || !document.getElementById('errBanner').hidden);
    if (notice) assert.equal(await p.text('#noticeText'), notice);
    if (error) assert.equal(await p.text('#errBanner'), error);
    await p.close();
  }
});
