'use strict';
// The page's side of the web bridge in the real page window: WebKit2GTK in our page
// window program, embedded into a JUCE window (tests/window/PageWindowTest), showing
// a small test page whose calls travel over the socket to the editor's bridge.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { PROGRAMS, freshHome, start, endAll, runInPage, quit } = require('./helpers/programs.js');

// Runs in the page: calls native functions through the raw JUCE protocol and gathers the answers.
const callAll = (calls) => `
  const calls = ${JSON.stringify(calls)};
  const backend = window.__JUCE__.backend;
  return await new Promise((resolve) => {
    const answers = [];
    backend.addEventListener('__juce__complete', (message) => {
      answers.push(message);
      if (answers.length === calls.length) resolve(answers);
    });
    calls.forEach((call, i) => backend.emitEvent('__juce__invoke', { name: call.name, params: call.params, resultId: i + 1 }));
  });`;

describe('the web bridge in the page window', { timeout: 90000 }, () => {
  let program;

  before(async () => {
    program = start(PROGRAMS.pageWindowTest, ['--bridge'], { home: freshHome() });
    await program.line(/^shown: \d+$/);
    await program.line(/^page: /);
  });

  after(async () => {
    if (program) await quit(program);
    endAll();
  });

  it('serves the page under its own secure origin with no server behind it', async () => {
    assert.deepEqual(await runInPage(program, 'return [location.href, window.isSecureContext]'), ['cadenzium://app/', true]);
  });

  it('defines the backend before the page\'s own scripts and answers a call made at once', async () => {
    assert.equal(await runInPage(program, 'return await window.early'), true);
    assert.equal(await runInPage(program, 'return document.getElementById("state").textContent'), 'ready');
  });

  it('answers every call with its result id, in the order the calls were made', async () => {
    const calls = Array.from({ length: 25 }, (_, i) => ({ name: 'echo', params: [i] }));
    const answers = await runInPage(program, callAll(calls));
    assert.deepEqual(answers, calls.map((_, i) => ({ promiseId: i + 1, result: i })));
  });

  it('carries awkward text there and back unchanged', async () => {
    const texts = [
      'say "hi"', 'C:\\Music\\\\Songs\\', 'line\u2028separator\u2029', '\u00c9t\u00e9 \u65e5\u672c \ud83c\udfb9',
      'tab\tnew\nline bell\u0007 end', '</script><script>alert(1)</script>', '); alert(1); (', 'x'.repeat(300000),
    ];
    const answers = await runInPage(program, callAll(texts.map((text) => ({ name: 'echo', params: [text] }))));
    assert.deepEqual(answers.map((a) => a.result), texts);
  });

  it('carries objects, numbers and flags as JSON', async () => {
    const value = { tick: 960.5, playing: true, host: false, bpm: 0, list: [1, 'two', null] };
    const [answer] = await runInPage(program, callAll([{ name: 'echo', params: [value] }]));
    assert.deepEqual(answer.result, value);
  });

  it('carries a call as large as a song pack', async () => {
    const big = 'A'.repeat(24 << 20);
    const length = await runInPage(program, `
      const backend = window.__JUCE__.backend;
      return await new Promise((resolve) => {
        backend.addEventListener('__juce__complete', (m) => { if (m.promiseId === 'big') resolve(m.result.length); });
        backend.emitEvent('__juce__invoke', { name: 'echo', params: ['A'.repeat(${big.length})], resultId: 'big' });
      });`, 60000);
    assert.equal(length, big.length);
  });

  it('drops a call over the size limit and goes on with the next', async () => {
    const answers = await runInPage(program, `
      const backend = window.__JUCE__.backend;
      return await new Promise((resolve) => {
        const seen = [];
        backend.addEventListener('__juce__complete', (m) => { seen.push(m.promiseId); if (m.promiseId === 'after') resolve(seen); });
        backend.emitEvent('__juce__invoke', { name: 'echo', params: ['A'.repeat(40 << 20)], resultId: 'huge' });
        backend.emitEvent('__juce__invoke', { name: 'echo', params: [1], resultId: 'after' });
      });`, 60000);
    assert.deepEqual(answers, ['after']);
  });

  it('leaves a call to an unknown function unanswered and goes on with the next', async () => {
    const answers = await runInPage(program, `
      const backend = window.__JUCE__.backend;
      return await new Promise((resolve) => {
        const seen = [];
        backend.addEventListener('__juce__complete', (m) => { seen.push(m.promiseId); if (m.promiseId === 'last') resolve(seen); });
        backend.emitEvent('__juce__invoke', { name: 'noSuchFunction', params: [], resultId: 'lost' });
        backend.emitEvent('__juce__invoke', { name: 'echo', params: [1], resultId: 'last' });
      });`);
    assert.deepEqual(answers, ['last']);
  });

  it('hands the editor\'s events to every listener of that event', async () => {
    const heard = await runInPage(program, `
      const backend = window.__JUCE__.backend;
      return await new Promise((resolve) => {
        const got = [];
        const keep = (who) => (payload) => { got.push([who, payload]); if (got.length === 2) resolve(got); };
        backend.addEventListener('czPos', keep('first'));
        backend.addEventListener('czPos', keep('second'));
        backend.addEventListener('czLearnNote', keep('other'));
        backend.emitEvent('__juce__invoke', { name: 'sendEvent', params: ['czPos', { tick: 480, playing: true }], resultId: 1 });
      });`);
    assert.deepEqual(heard, [['first', { tick: 480, playing: true }], ['second', { tick: 480, playing: true }]]);
  });

  it('stops telling a listener once it is removed', async () => {
    const heard = await runInPage(program, `
      const backend = window.__JUCE__.backend;
      return await new Promise((resolve) => {
        let removedHeard = 0;
        const token = backend.addEventListener('__juce__complete', () => { removedHeard += 1; });
        backend.removeEventListener(token);
        backend.addEventListener('__juce__complete', (m) => { if (m.promiseId === 'after') resolve(removedHeard); });
        backend.emitEvent('__juce__invoke', { name: 'echo', params: [0], resultId: 'after' });
      });`);
    assert.equal(heard, 0);
  });

  it('keeps the page where it is: links and scripts cannot take it elsewhere', async () => {
    await runInPage(program, `
      location.href = 'https://example.com/';
      window.open('https://example.com/');
      await new Promise((resolve) => setTimeout(resolve, 500));`);
    assert.equal(await runInPage(program, 'return location.href'), 'cadenzium://app/');
  });
});
