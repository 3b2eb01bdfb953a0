'use strict';
// Serves the page's files on 127.0.0.1 with the program's content security policy and opens
// them in Debian's chromium with a fake page API that records every command.

const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const UI_DIR = process.env.VELMOR_UI_DIR || path.join(__dirname, '..', '..', 'app', 'ui');
// Page files that the build makes, by key.
const BUILT = process.env.VELMOR_LICENSES ? { '/licenses.txt': process.env.VELMOR_LICENSES } : {};
const SHOTS_DIR = process.env.VELMOR_SCREENSHOT_DIR || path.join(os.tmpdir(), 'velmor-ui-shots');
const SITE = 'https://tobri.dev';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.webp': 'image/webp',
  '.json': 'application/json',
  '.txt': 'text/plain; charset=utf-8',
};

// The policy the program sends with the page: its fixed text plus the hash of app.js.
function contentSecurityPolicy() {
  const script = fs.readFileSync(path.join(UI_DIR, 'app.js'));
  const hash = `'sha256-${crypto.createHash('sha256').update(script).digest('base64')}'`;
  return `default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: ${SITE}; script-src 'self' ${hash}`;
}

function startServer() {
  const csp = contentSecurityPolicy();
  const server = http.createServer((req, res) => {
    const key = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const built = Object.hasOwn(BUILT, key);
    const file = built ? BUILT[key] : path.join(UI_DIR, key === '/' ? 'index.html' : key);
    if (!(built || file.startsWith(UI_DIR + path.sep)) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, {
      'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
      'Content-Security-Policy': csp,
    });
    res.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

// The page API as the shell injects it, answering from a table. An answer is
// {ok: value}, {err: text} or {hold: true} (left pending until the test settles it).
// Events are numbered as they are sent; a snapshot's reply carries the number of events sent
// before its state was taken: at the call, or for a held command when the test settles it
// (or the number the test gives).
function fakeApi(setup) {
  const answers = setup.answers;
  const handlers = {};
  const held = {};
  const fake = {
    calls: [],
    answers,
    dialogs: [],
    folder: setup.folder === undefined ? null : setup.folder,
    seq: 0,
    // Sends an event now; gives its number.
    emit(name, payload) {
      const seq = ++fake.seq;
      fake.deliver(name, payload, seq);
      return seq;
    },
    // Delivers an event numbered earlier, as a late message would arrive.
    deliver(name, payload, seq) {
      for (const h of handlers[name] || []) h({ event: name, payload, seq });
    },
    // Numbers an event without delivering it yet.
    send() {
      return ++fake.seq;
    },
    settle(cmd, answer) {
      const pending = held[cmd].shift();
      const seq = answer.seq === undefined ? fake.seq : answer.seq;
      if (answer.err !== undefined) pending.reject(answer.err);
      else pending.resolve({ value: answer.ok === undefined ? null : answer.ok, seq });
    },
    subscribed: [],
    cspViolations: [],
  };
  document.addEventListener('securitypolicyviolation', (e) => {
    fake.cspViolations.push(`${e.violatedDirective} ${e.blockedURI}`);
  });
  window.__fake = fake;
  // Each dialog counts its openings and its close events, so that a test can wait until the
  // page has handled a close, which comes as an event after the dialog is shut.
  for (const name of ['show', 'showModal']) {
    const open = HTMLDialogElement.prototype[name];
    HTMLDialogElement.prototype[name] = function (...args) {
      open.apply(this, args);
      this.opens = (this.opens || 0) + 1;
    };
  }
  document.addEventListener('close', (e) => (e.target.closes = (e.target.closes || 0) + 1), true);
  const snapshot = (cmd, args) => {
    fake.calls.push(args === undefined ? [cmd] : [cmd, JSON.parse(JSON.stringify(args))]);
    const answer = answers[cmd] || { ok: null };
    if (answer.hold) {
      return new Promise((resolve, reject) => {
        (held[cmd] = held[cmd] || []).push({ resolve, reject });
      });
    }
    if (answer.err !== undefined) return Promise.reject(answer.err);
    const value = JSON.parse(JSON.stringify(answer.ok === undefined ? null : answer.ok));
    return Promise.resolve({ value, seq: fake.seq });
  };
  window.__VELMOR__ = {
    core: {
      invoke: (cmd, args) => snapshot(cmd, args).then((reply) => reply.value),
      snapshot,
    },
    event: {
      listen(name, handler) {
        (handlers[name] = handlers[name] || []).push(handler);
        fake.subscribed.push(name);
        return Promise.resolve(() => {});
      },
    },
    dialog: {
      open(options) {
        fake.dialogs.push(options);
        return Promise.resolve(fake.folder);
      },
    },
  };
}

const DEFAULT_PREFS = {
  dir: '/home/user/Downloads',
  connections: 8,
  max_active: 3,
  speed_limit: 0,
  schedule: {
    enabled: false,
    start: '02:00',
    stop: null,
    days: [true, true, true, true, true, true, true],
    after: 'none',
  },
  show_tobri: true,
  welcomed: true,
  notify: true,
  close_to_tray: true,
  tray_hint_shown: false,
  theme: 'light',
  sound: true,
  clip_watch: true,
};

const NOW = 1797000000;

// A download as the program reports it, with the given fields changed.
function item(fields) {
  return {
    id: 1,
    url: 'http://127.0.0.1:8080/files/a.zip',
    dir: '/home/user/Downloads',
    output: null,
    status: 'queued',
    total: null,
    done: 0,
    connections: 8,
    error: null,
    added_at: NOW,
    finished_at: null,
    ranges: false,
    headers: [],
    source: 'app',
    kind: 'file',
    title: null,
    pieces: null,
    speed: 0,
    active: 0,
    segments: [],
    ...fields,
  };
}

function defaultAnswers(prefs, list) {
  return {
    prefs: { ok: prefs },
    list: { ok: list },
    check_update: { ok: { available: false, current: '0.5.0' } },
    app_version: { ok: '0.5.0' },
    video_status: { ok: { ready: true, source: 'velmor' } },
    tobri_feed: {
      ok: { feed: JSON.parse(fs.readFileSync(path.join(UI_DIR, 'tobri-feed.json'), 'utf8')), source: 'bundled' },
    },
  };
}

class Browser {
  async start() {
    this.server = await startServer();
    this.origin = `http://127.0.0.1:${this.server.address().port}`;
    // Playwright starts chromium with a fresh profile folder of its own and removes it after.
    this.browser = await chromium.launch({
      executablePath: '/usr/bin/chromium',
      args: [
        '--headless',
        '--no-sandbox',
        '--disable-gpu',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        '--no-first-run',
      ],
    });
    return this;
  }

  async stop() {
    await this.browser.close();
    await new Promise((resolve) => this.server.close(resolve));
  }

  // Opens the page. Options: prefs (changes to the defaults), list, answers (changes to the
  // table), width, height, colorScheme, clock (install Playwright's clock), folder (picker reply).
  async open(options = {}) {
    const prefs = { ...DEFAULT_PREFS, ...(options.prefs || {}) };
    const answers = { ...defaultAnswers(prefs, options.list || []), ...(options.answers || {}) };
    const context = await this.browser.newContext({
      viewport: { width: options.width || 1060, height: options.height || 700 },
      colorScheme: options.colorScheme || 'light',
      locale: 'ar',
      permissions: ['clipboard-read', 'clipboard-write'],
    });
    // Nothing leaves the machine: anything not on the page's own origin is refused.
    await context.route(
      (url) => !url.href.startsWith(this.origin),
      (route) => route.abort(),
    );
    // A loaded machine (parallel tests, sanitizer builds) can be slow to paint.
    context.setDefaultTimeout(90000);
    if (options.clock) {
      // Time stands still: timers fire only when the test moves the clock on. The clock is
      // set on the context before any page exists, so a page starts with it installed and
      // paused; set on an open page, it would run between the two calls and a slow machine
      // could carry it past the pause time.
      await context.clock.install({ time: new Date('2026-12-17T10:00:00Z') });
      await context.clock.pauseAt(new Date('2026-12-17T10:00:01Z'));
    }
    const page = await context.newPage();
    const failures = [];
    page.on('pageerror', (e) => failures.push(`page error: ${e.message}`));
    page.on('console', (m) => {
      if (m.type() === 'error' && /Content Security Policy/i.test(m.text())) failures.push(`csp: ${m.text()}`);
    });
    await page.addInitScript(fakeApi, { answers, folder: options.folder });
    await page.goto(`${this.origin}/index.html`);
    await page.waitForFunction(() => window.__fake.calls.some((c) => c[0] === 'list'));
    if (!answers.list.hold) await page.waitForFunction(() => listReady);
    return new PageUnderTest(page, context, failures);
  }
}

class PageUnderTest {
  constructor(page, context, failures) {
    this.page = page;
    this.context = context;
    this.failures = failures;
  }

  // Waits until a dialog is shut and the page has handled its every close event.
  closed(dialog) {
    return this.page.waitForFunction((id) => {
      const d = document.getElementById(id);
      return !d.open && (d.closes || 0) >= (d.opens || 0);
    }, dialog);
  }

  calls(cmd) {
    return this.page.evaluate((c) => window.__fake.calls.filter((x) => !c || x[0] === c), cmd);
  }

  // The commands that the user's actions sent: all but the start-up reads and the timed
  // update checks.
  async commands() {
    const all = await this.calls();
    return all.filter((c) => !['prefs', 'list', 'check_update'].includes(c[0]));
  }

  // Sends an event and paints what it changed at once, without waiting for a frame.
  emit(name, payload) {
    return this.page.evaluate(([n, p]) => {
      const seq = window.__fake.emit(n, p);
      if (listReady) paintNow();
      return seq;
    }, [name, payload]);
  }

  // Delivers an event that was numbered earlier (fake.send), as a late message arrives.
  deliver(name, payload, seq) {
    return this.page.evaluate(([n, p, s]) => {
      window.__fake.deliver(n, p, s);
      if (listReady) paintNow();
    }, [name, payload, seq]);
  }

  answer(cmd, answer) {
    return this.page.evaluate(([c, a]) => (window.__fake.answers[c] = a), [cmd, answer]);
  }

  settle(cmd, answer) {
    return this.page.evaluate(([c, a]) => window.__fake.settle(c, a), [cmd, answer]);
  }

  text(selector) {
    return this.page.locator(selector).innerText();
  }

  visible(selector) {
    return this.page.locator(selector).isVisible();
  }

  async shot(name) {
    fs.mkdirSync(SHOTS_DIR, { recursive: true });
    await this.page.screenshot({ path: path.join(SHOTS_DIR, name + '.png') });
  }

  // Fails on a page error or a refused resource, then closes the page.
  async close() {
    const violations = await this.page.evaluate(() => window.__fake.cspViolations);
    await this.context.close();
    const all = [...this.failures, ...violations.map((v) => `csp: ${v}`)];
    if (all.length) throw new Error(all.join('\n'));
  }
}

module.exports = { Browser, item, DEFAULT_PREFS, NOW, SITE };
