'use strict';
// The page in the real program: velmor under Xvfb with a temporary home, a link typed into
// the focused link field with xdotool, the file fetched from a local server, the row done.

const assert = require('node:assert/strict');
const { execFileSync, spawn } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { after, before, test } = require('node:test');

const PROGRAM = process.env.VELMOR_PROGRAM;
const SHOTS_DIR = process.env.VELMOR_SCREENSHOT_DIR || path.join(os.tmpdir(), 'velmor-ui-shots');
const WAIT_MS = 120000;
const CAPTURE_MS = 15000;

const BODY = crypto.randomBytes(3 * 1048576 + 12345);

// A file server on 127.0.0.1 that answers byte ranges.
function startFileServer() {
  const server = http.createServer((req, res) => {
    if (req.url !== '/files/velmor-e2e.bin') {
      res.writeHead(404);
      res.end();
      return;
    }
    const range = /^bytes=(\d+)-(\d*)$/.exec(req.headers.range || '');
    if (!range) {
      res.writeHead(200, { 'Content-Length': BODY.length, 'Accept-Ranges': 'bytes' });
      res.end(BODY);
      return;
    }
    const start = Number(range[1]);
    const end = range[2] ? Math.min(Number(range[2]), BODY.length - 1) : BODY.length - 1;
    res.writeHead(206, {
      'Content-Length': end - start + 1,
      'Content-Range': `bytes ${start}-${end}/${BODY.length}`,
      'Accept-Ranges': 'bytes',
    });
    res.end(BODY.subarray(start, end + 1));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function startXvfb() {
  return new Promise((resolve, reject) => {
    const xvfb = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    xvfb.on('error', reject);
    xvfb.stdout.once('data', (d) => resolve({ xvfb, display: ':' + String(d).trim() }));
  });
}

async function until(what, check) {
  const deadline = Date.now() + WAIT_MS;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

// An X capture of the window by ImageMagick's import, or null when it did not come back in
// time: import can wait for an event that never comes, holding the server grabbed, so it is
// ended and the caller's wait tries again.
function capture(env, windowId, args) {
  try {
    return execFileSync('import', ['-silent', '-window', windowId, ...args], { env, timeout: CAPTURE_MS });
  } catch (e) {
    if (e.code === 'ETIMEDOUT') return null;
    throw e;
  }
}

// Colours of the window's pixels, counted, from an X screenshot.
function windowColours(env, windowId, file) {
  if (capture(env, windowId, [file]) === null) return {};
  const histogram = execFileSync('convert', [file, '-depth', '8', '-format', '%c', 'histogram:info:-'], { env }).toString();
  const counts = {};
  for (const line of histogram.split('\n')) {
    const m = /^\s*(\d+):.*#([0-9A-F]{6})/i.exec(line);
    if (m) counts['#' + m[2].toLowerCase()] = Number(m[1]);
  }
  return counts;
}

// The colours down a short vertical strip of the window.
function strip(env, windowId, x, y, height) {
  const out = capture(env, windowId, ['-crop', `1x${height}+${x}+${y}`, '-depth', '8', 'txt:-']);
  if (out === null) return [];
  return [...out.toString().matchAll(/#([0-9A-F]{6})/gi)].map((m) => '#' + m[1].toLowerCase());
}

// A fresh home for one start of the program under the temporary home: its folders, its
// preferences and, when given, its list; gives the paths and the program's environment.
function makeHome(name, prefs, list) {
  const root = path.join(home, name);
  const downloads = path.join(root, 'Downloads');
  const config = path.join(root, '.config');
  const runtime = path.join(root, 'run');
  for (const dir of [downloads, config, path.join(root, '.local', 'share'), runtime]) fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  const dataDir = path.join(config, 'dev.tobri.velmor');
  fs.mkdirSync(dataDir, { recursive: true, mode: 0o700 });
  fs.writeFileSync(
    path.join(dataDir, 'prefs.json'),
    JSON.stringify({ dir: downloads, connections: 4, welcomed: true, theme: 'light', sound: false, notify: false, clip_watch: false, ...prefs(root) }),
  );
  if (list) fs.writeFileSync(path.join(dataDir, 'downloads.json'), JSON.stringify(list(root)));
  const env = {
    ...process.env,
    HOME: root,
    DISPLAY: display.display,
    XDG_CONFIG_HOME: config,
    XDG_DATA_HOME: path.join(root, '.local', 'share'),
    XDG_CACHE_HOME: path.join(root, '.cache'),
    XDG_RUNTIME_DIR: runtime,
    XDG_DOWNLOAD_DIR: downloads,
    VELMOR_UPDATE_URL: 'http://127.0.0.1:9/update.json',
    GDK_BACKEND: 'x11',
    NO_AT_BRIDGE: '1',
    // Xvfb has no GPU: without this the web view paints nothing that X can capture.
    WEBKIT_DISABLE_COMPOSITING_MODE: '1',
  };
  return { root, downloads, dataDir, env };
}

// The program's visible window, or null.
function shownWindow(env) {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--name', 'Velmor'], { env }).toString().trim().split('\n')[0];
  } catch {
    return null;
  }
}

// Starts the program and waits until start-up has put the focus into the link field; gives
// its window. The window is looked up again at each try: on a loaded machine the one found
// first could be gone when it was read, and every later capture of it came back empty.
async function launch(env) {
  program = spawn('dbus-run-session', ['--', PROGRAM], { env, detached: true, stdio: 'ignore' });
  let focused = null;
  return until('the focused link field', () => {
    const windowId = shownWindow(env);
    if (!windowId) return null;
    if (windowId !== focused) {
      execFileSync('xdotool', ['windowfocus', '--sync', windowId], { env });
      // The pointer rests in the window's corner, where it shows no tooltip over the window.
      execFileSync('xdotool', ['mousemove', '--window', windowId, '0', '0'], { env });
      focused = windowId;
    }
    // The link field's border turns to the accent colour once start-up has focused it.
    return strip(env, windowId, 790, 60, 40).includes('#138f7a') && windowId;
  });
}

async function stopProgram() {
  if (!program) return;
  const ended = program.exitCode !== null || program.signalCode !== null || new Promise((resolve) => program.once('exit', resolve));
  try {
    process.kill(-program.pid, 'SIGTERM');
  } catch {
    // Already gone.
  }
  await ended;
  program = null;
  await until('the window to close', () => !shownWindow({ ...process.env, DISPLAY: display.display }));
}

let server;
let display;
let home;
let program;
before(async () => {
  server = await startFileServer();
  display = await startXvfb();
  home = fs.mkdtempSync(path.join(os.tmpdir(), 'velmor-e2e-'));
});
after(async () => {
  await stopProgram();
  display.xvfb.kill();
  await new Promise((r) => server.close(r));
  fs.rmSync(home, { recursive: true, force: true });
});

test('a link typed into the real window is downloaded and shown done', { skip: !PROGRAM && 'no velmor program in this build' }, async () => {
  const { downloads, dataDir, env } = makeHome('download', () => ({}));
  const windowId = await launch(env);

  const link = `http://127.0.0.1:${server.address().port}/files/velmor-e2e.bin`;
  execFileSync('xdotool', ['type', '--delay', '20', link], { env });
  execFileSync('xdotool', ['key', 'Return'], { env });

  const target = path.join(downloads, 'velmor-e2e.bin');
  await until('the downloaded file', () => fs.existsSync(target) && fs.statSync(target).size === BODY.length);
  assert.ok(fs.readFileSync(target).equals(BODY));

  // A done row draws its full bar in the done colour.
  fs.mkdirSync(SHOTS_DIR, { recursive: true });
  const shot = path.join(SHOTS_DIR, 'program-download-done.png');
  await until('the done row', () => (windowColours(env, windowId, shot)['#1e8e3e'] || 0) > 2000);
  const list = JSON.parse(fs.readFileSync(path.join(dataDir, 'downloads.json'), 'utf8'));
  assert.equal(list.length, 1);
  assert.equal(list[0].status, 'done');
  assert.equal(list[0].url, link);
  await stopProgram();
});

// For the eye: the screenshots show the folder in the banner and on the folder button, and
// the name, link and file of the details dialog, each in its reading order.
test('the real window shows an Arabic folder and a name with bidi controls in their order', { skip: !PROGRAM && 'no velmor program in this build' }, async () => {
  const port = server.address().port;
  const missing = (root) => path.join(root, 'u', 'قرص خارجي', 'تنزيلات 2026');
  const { root: bidiRoot, env } = makeHome(
    'bidi',
    (root) => ({ dir: missing(root) }),
    (root) => [
      {
        id: 1,
        url: `http://127.0.0.1:${port}/photo\u202Egpj.exe`,
        dir: path.join(root, 'Downloads'),
        output: path.join(root, 'Downloads', 'invoice\u202Efdp.exe'),
        status: 'paused',
        total: 1048576,
        done: 262144,
        connections: 4,
        added_at: Math.floor(Date.now() / 1000),
        ranges: true,
        source: 'app',
        segments: [[0, 262144, 1048576]],
      },
    ],
  );
  // The folder goes away after start-up (a missing one would be replaced at start).
  fs.mkdirSync(missing(bidiRoot), { recursive: true });
  const windowId = await launch(env);
  fs.rmdirSync(missing(bidiRoot));
  fs.mkdirSync(SHOTS_DIR, { recursive: true });

  execFileSync('xdotool', ['type', '--delay', '20', `http://127.0.0.1:${port}/files/velmor-e2e.bin`], { env });
  execFileSync('xdotool', ['key', 'Return'], { env });
  const banner = path.join(SHOTS_DIR, 'program-folder-missing.png');
  await until('the error banner', () => (windowColours(env, windowId, banner)['#fbe9e7'] || 0) > 5000);

  // A double-click on the row, once the banner has gone and the row is back in its place.
  const details = path.join(SHOTS_DIR, 'program-details-bidi.png');
  await until('the banner to hide', () => !windowColours(env, windowId, details)['#fbe9e7']);
  execFileSync('xdotool', ['mousemove', '--window', windowId, '450', '200', 'click', '--repeat', '2', '--delay', '80', '1'], { env });
  execFileSync('xdotool', ['mousemove', '--window', windowId, '0', '0'], { env });
  // The open dialog dims the page behind it: the page's background colour is gone.
  await until('the details dialog', () => (windowColours(env, windowId, details)['#f4f6f8'] || 0) < 50000);
});
