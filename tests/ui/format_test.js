'use strict';
// The page's text formatting, evaluated in the page itself.

const assert = require('node:assert/strict');
const { after, before, test } = require('node:test');
const { Browser, item } = require('./harness');

let browser;
let page;
before(async () => {
  browser = await new Browser().start();
  page = await browser.open();
});
after(async () => {
  await page.close();
  await browser.stop();
});

const evaluate = (fn, arg) => page.page.evaluate(fn, arg);

test('human writes sizes and speeds in the five units', async () => {
  const cases = [
    [null, '؟'],
    [0, '0 بايت'],
    [1023, '1023 بايت'],
    [1024, '1.00 ك.ب'],
    [10240, '10.0 ك.ب'],
    [1572864, '1.50 م.ب'],
    [1024 ** 5, '1024.0 ت.ب'],
    [3 * 1024 ** 3, '3.00 غ.ب'],
  ];
  for (const [value, text] of cases) {
    assert.equal(await evaluate((v) => human(v), value), text, `human(${value})`);
  }
});

test('duration and clock write times', async () => {
  const durations = [
    [59.5, '1 د 0 ث'],
    [3600, '1 س 0 د'],
    [3725, '1 س 2 د'],
    [0, '0 ث'],
    [44.4, '44 ث'],
    [-1, ''],
    [Infinity, ''],
    [NaN, ''],
  ];
  for (const [value, text] of durations) {
    assert.equal(await evaluate((v) => duration(v), value), text, `duration(${value})`);
  }
  for (const [value, text] of [
    [0, '0:00'],
    [61000, '1:01'],
    [3600000, '60:00'],
    [65000, '1:05'],
  ]) {
    assert.equal(await evaluate((v) => clock(v), value), text, `clock(${value})`);
  }
});

test('fileName, ext and category name and sort a download', async () => {
  const cases = [
    [{ output: 'C:\\Users\\a\\v.mkv' }, 'v.mkv', 'MKV', 'video'],
    [{ output: '/home/u/Downloads/a.tar.gz' }, 'a.tar.gz', 'GZ', 'archive'],
    [{ url: 'https://127.0.0.1/files/%D9%85.zip?x=1' }, 'م.zip', 'ZIP', 'archive'],
    [{ url: 'https://127.0.0.1/files/' }, 'https://127.0.0.1/files/', 'FILE', 'other'],
    [{ url: 'not a link' }, 'not a link', 'FILE', 'other'],
    [{ url: 'https://127.0.0.1/%E0%A4%A.zip' }, 'https://127.0.0.1/%E0%A4%A.zip', 'ZIP', 'archive'],
    [{ title: 'درس', kind: 'hls', url: 'https://127.0.0.1/v/index.m3u8' }, 'درس.mp4', 'MP4', 'video'],
    [{ kind: 'dash', url: 'https://127.0.0.1/v/manifest.mpd' }, 'manifest.mpd', 'MPD', 'video'],
    [{ output: '/d/README' }, 'README', 'FILE', 'other'],
    [{ output: '/d/x.abcdef' }, 'x.abcdef', 'FILE', 'other'],
    [{ output: '/d/Setup.EXE' }, 'Setup.EXE', 'EXE', 'program'],
    [{ output: '/d/photo.heic' }, 'photo.heic', 'HEIC', 'image'],
    [{ output: '/d/notes.md' }, 'notes.md', 'MD', 'doc'],
    [{ output: '/d/voice.opus' }, 'voice.opus', 'OPUS', 'audio'],
  ];
  for (const [fields, name, extension, cat] of cases) {
    const got = await evaluate(
      (it) => [fileName(it), ext(fileName(it)), category(it)],
      item(fields),
    );
    assert.deepEqual(got, [name, extension, cat], JSON.stringify(fields));
  }
});

test('isVideoUrl looks at the path only', async () => {
  const cases = [
    ['https://127.0.0.1/live/INDEX.M3U8', true],
    ['https://127.0.0.1/a/manifest.mpd?token=1', true],
    ['https://127.0.0.1/a/file.mp4?x=.m3u8', false],
    ['https://127.0.0.1/a#b.mpd', false],
    ['nonsense', false],
  ];
  for (const [link, expected] of cases) {
    assert.equal(await evaluate((l) => isVideoUrl(l), link), expected, link);
  }
});
