'use strict';
// Runs the built page in headless Chromium as the plug-in shows it: served from
// loopback, with a stand-in for the web bridge that records every native call and
// answers from a table. Nothing may reach the network.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const http = require('node:http');
const vm = require('node:vm');
const { execFileSync } = require('node:child_process');
const assert = require('node:assert/strict');
const { before, after } = require('node:test');
const { chromium } = require('playwright-core');

const ROOT = path.resolve(__dirname, '..', '..', '..');
const CHROMIUM = '/usr/bin/chromium';
const CHROMIUM_ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

// The maker's website as the page's configuration names it. Inside the plug-in the
// page asks it for updates two seconds after load; tests never reach it.
const SITE_HOST = vm.runInNewContext(
  `${fs.readFileSync(path.join(ROOT, 'plugin/web/config.js'), 'utf8')};CZ_CONFIG.siteHost`);

// The page exactly as the build step writes it for the plug-in.
function builtPage() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'cz-page-'));
  try {
    const out = path.join(dir, 'index.html');
    execFileSync(process.execPath, [path.join(ROOT, 'plugin/web/build.js'), '--out', out]);
    return fs.readFileSync(out, 'utf8');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// Serves pages by path on 127.0.0.1, so the page has an origin and local storage.
async function serve(pages) {
  const server = http.createServer((req, res) => {
    const body = pages[new URL(req.url, 'http://127.0.0.1').pathname];
    if (body === undefined) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// Installed before the page's scripts: window.__JUCE__.backend as the editor injects
// it. Every "__juce__invoke" is recorded in __bridge.calls (with the page's time)
// and answered with the table's entry for its name (true when the table has none;
// "never" is not answered).
function installBridge(answers) {
  const listeners = new Map();
  const calls = [];
  const bridge = {
    calls,
    answers,
    emit(name, payload) {
      (listeners.get(name) || []).slice().forEach((fn) => fn(payload));
    },
  };
  window.__bridge = bridge;
  window.__JUCE__ = {
    backend: {
      addEventListener(name, fn) {
        if (!listeners.has(name)) listeners.set(name, []);
        listeners.get(name).push(fn);
        return [name, fn];
      },
      removeEventListener() {},
      emitEvent(name, payload) {
        if (name !== '__juce__invoke') return;
        calls.push({ name: payload.name, params: payload.params, at: performance.now() });
        const has = Object.prototype.hasOwnProperty.call(bridge.answers, payload.name);
        const result = has ? bridge.answers[payload.name] : true;
        if (result === 'never') return;
        Promise.resolve().then(() => bridge.emit('__juce__complete', { promiseId: payload.resultId, result }));
      },
    },
  };
}

function seedStorage(items) {
  Object.keys(items).forEach((k) => localStorage.setItem(k, items[k]));
}

async function launch(args = []) {
  return chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_ARGS.concat(args) });
}

// A fresh context (its own profile: no storage, no cache) for one test. Requests to
// loopback and to the hosts of `reach` go through; every other one is aborted.
// Those to the maker's website are kept in `siteAsked`, all others in `blocked`.
async function newContext(browser, options = {}, { reach = [] } = {}) {
  const context = await browser.newContext(Object.assign({
    viewport: { width: 1100, height: 760 },
    locale: 'en-US',
    timezoneId: 'UTC',
    serviceWorkers: 'block',
    acceptDownloads: true,
  }, options));
  context.blocked = [];
  context.siteAsked = [];
  await context.route('**/*', (route) => {
    const url = new URL(route.request().url());
    if (url.hostname === '127.0.0.1' || reach.includes(url.hostname)) return route.continue();
    (url.hostname === SITE_HOST ? context.siteAsked : context.blocked).push(url.href);
    return route.abort();
  });
  return context;
}

const HOST_DEFAULTS = {
  czHostName: 'Studio One',
  czGetSong: '',
  czGetPos: { tick: 0, playing: false, host: false, bpm: 0 },
};

// Opens the page with the page's clock stopped: its time moves only when the test
// runs it. `bridge` is the answer table (merged over HOST_DEFAULTS), or null for a
// plain browser; `storage` is written into local storage before the page's scripts
// run; `before` runs an extra init script (a function and its argument).
async function openPage(context, origin, { bridge = {}, storage = null, before = null, pathName = '/' } = {}) {
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  // A minute between install and pause, so a busy machine never finds the pause
  // time already past.
  await page.clock.install({ time: new Date('2026-03-01T11:59:00Z') });
  await page.clock.pauseAt(new Date('2026-03-01T12:00:01Z'));
  if (storage) await page.addInitScript(seedStorage, storage);
  if (before) await page.addInitScript(before[0], before[1]);
  if (bridge) await page.addInitScript(installBridge, Object.assign({}, HOST_DEFAULTS, bridge));
  await page.goto(origin + pathName);
  return page;
}

// Runs `fn` on the page opened in a fresh context, then checks that the page raised
// no error and asked for nothing beyond the test's own server.
async function withPage(browser, origin, options, fn, contextOptions) {
  const context = await newContext(browser, contextOptions);
  try {
    const page = await openPage(context, origin, options);
    await fn(page, context);
    assert.deepEqual(page.errors, []);
    assert.deepEqual(context.blocked, []);
  } finally {
    await context.close();
  }
}

// One browser and one loopback server for a test file, started before its tests
// and closed after them. `routes` gives the served paths (the built page at "/"
// unless told otherwise); `withPage` and `withReadyPage` open a page of this server.
function pageSuite(routes = () => ({ '/': builtPage() })) {
  const suite = {
    withPage: (options, fn, contextOptions) => withPage(suite.browser, suite.site.origin, options, fn, contextOptions),
    // The page is ready and its start-up work has run before `fn` begins.
    withReadyPage: (options, fn) => suite.withPage(options, async (page) => {
      await ready(page);
      await settle(page);
      await fn(page);
    }),
  };
  before(async () => {
    suite.site = await serve(routes());
    suite.browser = await launch();
  });
  after(async () => {
    await suite.browser.close();
    await suite.site.close();
  });
  return suite;
}

function calls(page, name) {
  return page.evaluate((n) => window.__bridge.calls.filter((c) => !n || c.name === n), name || null);
}

async function sentSongs(page) {
  return (await calls(page, 'czSetSong')).map((c) => JSON.parse(c.params[0]));
}

// Polls from the test's side: the page's own timers are stopped with its clock.
async function waitFor(check, what = 'condition') {
  const end = Date.now() + 10000;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// The song is on screen once the part rows are drawn.
async function ready(page) {
  await waitFor(() => page.evaluate(() => document.querySelectorAll('#parts .partRow').length > 0), 'the first song');
}

// Lets queued promise work run without moving the page's clock.
async function settle(page) {
  for (let i = 0; i < 5; i++) await page.evaluate(() => new Promise((resolve) => Promise.resolve().then(resolve)));
}

function text(page, selector) {
  return page.evaluate((s) => document.querySelector(s).textContent, selector);
}

module.exports = {
  ROOT, SITE_HOST, HOST_DEFAULTS, builtPage, serve, launch, newContext, installBridge, openPage, withPage, pageSuite, calls, sentSongs, waitFor, ready,
  settle, text,
};
