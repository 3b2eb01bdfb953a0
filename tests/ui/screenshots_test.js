'use strict';
// Screenshots of every view and dialog, light and dark, wide and narrow, for a person to look
// at; they go to the build folder. The checks here are the layout faults a picture can hide:
// text cut off or boxes overlapping.

const assert = require('node:assert/strict');
const { after, before, test } = require('node:test');
const { Browser, item, NOW } = require('./harness');

const MiB = 1048576;
const LIST = [
  item({ id: 1, status: 'done', output: '/home/user/Downloads/رحلة العائلة إلى البحر.mp4', total: 734 * MiB, done: 734 * MiB, finished_at: NOW + 600 }),
  item({ id: 2, status: 'downloading', output: '/home/user/Downloads/debian-12.8.0-amd64-netinst.iso', total: 4000 * MiB, done: 1500 * MiB, speed: 5.2 * MiB, active: 6, ranges: true,
    segments: [[0, 800 * MiB, 1000 * MiB], [1000 * MiB, 1400 * MiB, 2000 * MiB], [2000 * MiB, 2300 * MiB, 4000 * MiB]] }),
  item({ id: 3, status: 'paused', output: '/home/user/Downloads/التقرير السنوي 2026.pdf', total: 12 * MiB, done: 3 * MiB, source: 'browser', ranges: true, segments: [[0, 2 * MiB, 6 * MiB], [6 * MiB, 7 * MiB, 12 * MiB]] }),
  item({ id: 4, status: 'error', url: 'https://127.0.0.1/music/أغنية.mp3', error: 'error sending request for url (https://127.0.0.1/music/أغنية.mp3)' }),
  item({ id: 5, status: 'queued', url: 'https://127.0.0.1/apps/setup.exe' }),
  item({ id: 6, status: 'downloading', kind: 'hls', title: 'درس الرياضيات الأول', url: 'https://127.0.0.1/v/index.m3u8', pieces: [42, 120], done: 63 * MiB, speed: 1.4 * MiB, active: 4 }),
  item({ id: 7, status: 'scheduled', url: 'https://127.0.0.1/photos/album.zip' }),
];

let browser;
before(async () => {
  browser = await new Browser().start();
});
after(() => browser.stop());

// Elements whose text is wider than their box (ellipsis excepted) or that leave the window.
function layoutFaults(page) {
  return page.evaluate(() => {
    const faults = [];
    const visible = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
    const scope = document.querySelector('dialog[open]') || document.body;
    for (const el of scope.querySelectorAll('button, .chip, .tab, label, h1, h2, h3, .totals, .kbadge')) {
      if (!visible(el) || getComputedStyle(el).textOverflow === 'ellipsis') continue;
      if (el.scrollWidth > el.clientWidth + 1 && getComputedStyle(el).overflow !== 'visible') {
        faults.push(`cut: ${el.id || el.className} "${el.textContent.trim().slice(0, 30)}"`);
      }
      const r = el.getBoundingClientRect();
      if (r.left < -1 || r.right > window.innerWidth + 1) faults.push(`outside: ${el.id || el.className}`);
    }
    const controls = [...document.querySelectorAll('.top .controls > *, .add > *')].filter(visible);
    for (let i = 0; i < controls.length; i++) {
      for (let j = i + 1; j < controls.length; j++) {
        const a = controls[i].getBoundingClientRect();
        const b = controls[j].getBoundingClientRect();
        if (a.left < b.right - 1 && b.left < a.right - 1 && a.top < b.bottom - 1 && b.top < a.bottom - 1) {
          faults.push(`overlap: ${controls[i].id || controls[i].className} / ${controls[j].id || controls[j].className}`);
        }
      }
    }
    return faults;
  });
}

async function check(p, name) {
  // A bar caught in its transition would show the wrong fill.
  await p.page.waitForFunction(() =>
    document.getAnimations().every((a) => !(a instanceof CSSTransition) || a.playState === 'finished'),
  );
  await p.shot(name);
  assert.deepEqual(await layoutFaults(p.page), [], name);
}

for (const theme of ['light', 'dark']) {
  for (const [width, height] of [[1060, 700], [850, 700], [740, 700], [720, 480]]) {
    test(`main view, ${theme}, ${width} x ${height}`, async () => {
      const dir = '/home/user/Downloads/مجلد التحميلات الطويل/أفلام 2026';
      const p = await browser.open({ list: LIST, width, height, prefs: { theme, dir, speed_limit: 10485760 }, answers: { check_update: { ok: { available: true, current: '0.5.0', version: '0.6.0', notes: null } } } });
      await p.page.evaluate(() => checkUpdate(false));
      await p.emit('clip', 'https://127.0.0.1/files/' + 'very-long-unbroken-file-name-'.repeat(6) + '.zip');
      await p.emit('notice', 'اكتمل: ' + 'x'.repeat(160) + '.iso');
      await p.page.evaluate(() => showError('المجلد غير موجود: /media/usb'));
      await check(p, `main-${theme}-${width}x${height}`);
      if (width === 1060) {
        await p.page.click('#list .item[data-id="3"] .name', { button: 'right' });
        await check(p, `context-menu-${theme}`);
        await p.page.keyboard.press('Escape');
        await p.page.click('#tobriTab');
        await p.page.waitForSelector('#tobriGrid .kcard');
        await p.page.waitForFunction(() => [...document.querySelectorAll('#tobriGrid img')].every((i) => i.complete));
        await check(p, `maker-view-${theme}`);
      }
      await p.close();
    });
  }

  for (const [width, height] of [[1060, 700], [720, 480]]) test(`dialogs, ${theme}, ${width} x ${height}`, async () => {
    const schedule = { enabled: true, start: '02:00', stop: '06:30', days: [true, true, true, true, true, false, false], after: 'sleep' };
    const p = await browser.open({ list: LIST, width, height, prefs: { theme, schedule }, answers: { video_status: { ok: { ready: false, source: null } }, enable_video: { hold: true } } });
    for (let i = 0; i < 12; i++) {
      await p.emit('item', { ...LIST[1], speed: (4 + Math.sin(i)) * MiB, done: LIST[1].done + i * 5 * MiB });
    }
    const dialogs = [
      ['delete', async () => p.page.click('#list .item[data-id="1"] .del')],
      ['schedule', async () => p.page.click('#schedBtn')],
      ['settings-general', async () => p.page.click('#setBtn')],
      ['settings-behavior', async () => { await p.page.click('#setBtn'); await p.page.click('#stabs [data-s="behavior"]'); }],
      ['settings-browser', async () => { await p.page.click('#setBtn'); await p.page.click('#stabs [data-s="browser"]'); }],
      ['details', async () => p.page.dblclick('#list .item[data-id="2"] .name')],
      ['about', async () => {
        await p.page.click('#aboutBtn');
        await p.page.click('#licBox summary');
        await p.page.waitForFunction(() => document.getElementById('licenses').textContent.length > 100);
      }],
      ['video', async () => {
        await p.page.evaluate(() => askVideo(true));
        await p.page.waitForSelector('#videoDlg[open]');
        await p.page.click('#vGo');
        await p.emit('video-setup', { stage: 'download', done: 30 * MiB, total: 74 * MiB });
      }],
      ['welcome', async () => p.page.evaluate(() => openModal(document.getElementById('welcomeDlg')))],
    ];
    for (const [name, open] of dialogs) {
      await open();
      await p.page.waitForSelector('dialog[open]');
      await check(p, `dialog-${name}-${theme}-${width}x${height}`);
      await p.page.evaluate(() => document.querySelector('dialog[open]').close());
    }
    await p.close();
  });
}
