'use strict';
// The page's side of the web bridge in a real browser: Debian's Chromium loads a test
// page from tests/bridge/BridgeTestServer and talks to it through window.__JUCE__.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const path = require('node:path');
const readline = require('node:readline');
const { ROOT, launch } = require('./helpers/harness.js');

const BUILD_DIR = path.resolve(ROOT, process.env.CZ_BUILD_DIR || 'build');

function startServer() {
  const server = spawn(path.join(BUILD_DIR, 'BridgeTestServer'), [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: server.stdout });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    lines.on('line', (line) => {
      if (line.startsWith('address: ')) resolve({ server, address: line.slice('address: '.length) });
    });
  });
}

function stopServer(server) {
  return new Promise((resolve) => {
    server.once('exit', resolve);
    server.stdin.end('quit\n');
  });
}

// Runs in the page: calls native functions through the raw JUCE protocol and gathers the answers.
function callAll(calls) {
  const backend = window.__JUCE__.backend;
  return new Promise((resolve) => {
    const answers = [];
    backend.addEventListener('__juce__complete', (message) => {
      answers.push(message);
      if (answers.length === calls.length) resolve(answers);
    });
    calls.forEach((call, i) => backend.emitEvent('__juce__invoke', { name: call.name, params: call.params, resultId: i + 1 }));
  });
}

// A call that is never answered would wait for ever: give up instead.
describe('the web bridge in a browser', { timeout: 60000 }, () => {
  let server, address, browser, page;

  before(async () => {
    ({ server, address } = await startServer());
    browser = await launch();
    page = await browser.newPage();
    await page.goto(address);
  });

  after(async () => {
    if (browser) await browser.close();
    if (server) await stopServer(server);
  });

  it('defines the backend before the page\'s own scripts and answers a call made at once', async () => {
    assert.equal(await page.evaluate(() => window.early), true);
    assert.equal(await page.textContent('#state'), 'ready');
  });

  it('answers every call with its result id, in the order the calls were made', async () => {
    const calls = Array.from({ length: 25 }, (_, i) => ({ name: 'echo', params: [i] }));
    const answers = await page.evaluate(callAll, calls);
    assert.deepEqual(answers, calls.map((_, i) => ({ promiseId: i + 1, result: i })));
  });

  it('carries awkward text there and back unchanged', async () => {
    const texts = [
      'say "hi"', 'C:\\Music\\\\Songs\\', 'line\u2028separator\u2029', '\u00c9t\u00e9 \u65e5\u672c \ud83c\udfb9',
      'tab\tnew\nline bell\u0007 end', '</script><script>alert(1)</script>', 'x'.repeat(300000),
    ];
    const answers = await page.evaluate(callAll, texts.map((text) => ({ name: 'echo', params: [text] })));
    assert.deepEqual(answers.map((a) => a.result), texts);
  });

  it('carries objects, numbers and flags as JSON', async () => {
    const value = { tick: 960.5, playing: true, host: false, bpm: 0, list: [1, 'two', null] };
    const [answer] = await page.evaluate(callAll, [{ name: 'echo', params: [value] }]);
    assert.deepEqual(answer.result, value);
  });

  it('leaves a call to an unknown function unanswered and goes on with the next', async () => {
    const answers = await page.evaluate(() => new Promise((resolve) => {
      const backend = window.__JUCE__.backend;
      const seen = [];
      backend.addEventListener('__juce__complete', (m) => { seen.push(m.promiseId); if (m.promiseId === 'last') resolve(seen); });
      backend.emitEvent('__juce__invoke', { name: 'noSuchFunction', params: [], resultId: 'lost' });
      backend.emitEvent('__juce__invoke', { name: 'echo', params: [1], resultId: 'last' });
    }));
    assert.deepEqual(answers, ['last']);
  });

  it('hands the editor\'s events to every listener of that event', async () => {
    const heard = await page.evaluate(() => new Promise((resolve) => {
      const backend = window.__JUCE__.backend;
      const got = [];
      const keep = (who) => (payload) => { got.push([who, payload]); if (got.length === 2) resolve(got); };
      backend.addEventListener('czPos', keep('first'));
      backend.addEventListener('czPos', keep('second'));
      backend.addEventListener('czLearnNote', keep('other'));
      backend.emitEvent('__juce__invoke', { name: 'sendEvent', params: ['czPos', { tick: 480, playing: true }], resultId: 1 });
    }));
    assert.deepEqual(heard, [['first', { tick: 480, playing: true }], ['second', { tick: 480, playing: true }]]);
  });

  it('stops telling a listener once it is removed', async () => {
    const heard = await page.evaluate(() => new Promise((resolve) => {
      const backend = window.__JUCE__.backend;
      let removedHeard = 0;
      const token = backend.addEventListener('__juce__complete', () => { removedHeard += 1; });
      backend.removeEventListener(token);
      backend.addEventListener('__juce__complete', (m) => { if (m.promiseId === 'after') resolve(removedHeard); });
      backend.emitEvent('__juce__invoke', { name: 'echo', params: [0], resultId: 'after' });
    }));
    assert.equal(heard, 0);
  });
});
