'use strict';
// The plug-in's own page in a real browser: Debian's Chromium loads it from a
// windowless editor (tests/bridge/EditorTestServer) and starts up against the real
// native functions and processor.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const path = require('node:path');
const readline = require('node:readline');
const { ROOT, launch } = require('./helpers/harness.js');

const BUILD_DIR = path.resolve(ROOT, process.env.CZ_BUILD_DIR || 'build');

// The program's lines, one promise each, in order.
function startEditor() {
  const program = spawn(path.join(BUILD_DIR, 'EditorTestServer'), [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const waiting = [];
  const lines = [];
  readline.createInterface({ input: program.stdout }).on('line', (line) => {
    if (waiting.length > 0) waiting.shift()(line);
    else lines.push(line);
  });
  const nextLine = () => (lines.length > 0 ? Promise.resolve(lines.shift()) : new Promise((resolve) => waiting.push(resolve)));
  return { program, nextLine };
}

// Runs in the page: one native call through the raw bridge, with a result id of its own.
function callNative([name, params]) {
  const backend = window.__JUCE__.backend;
  const resultId = 'test-' + Math.random();
  return new Promise((resolve) => {
    backend.addEventListener('__juce__complete', (m) => { if (m.promiseId === resultId) resolve(m.result); });
    backend.emitEvent('__juce__invoke', { name, params, resultId });
  });
}

async function heldSongLength(editor) {
  editor.program.stdin.write('song\n');
  const line = await editor.nextLine();
  assert.match(line, /^song: \d+$/);
  return Number(line.slice('song: '.length));
}

describe('the page in the editor\'s browser', { timeout: 60000 }, () => {
  let editor, browser, page;

  before(async () => {
    editor = startEditor();
    const line = await editor.nextLine();
    assert.match(line, /^address: http:\/\/127\.0\.0\.1:\d+\//);
    browser = await launch();
    page = await browser.newPage();
    await page.goto(line.slice('address: '.length));
  });

  after(async () => {
    if (browser) await browser.close();
    if (editor) {
      await new Promise((resolve) => { editor.program.once('exit', resolve); editor.program.stdin.end('quit\n'); });
    }
  });

  it('starts up through the native functions and hands its first song to the processor', async () => {
    let length = 0;
    for (let tries = 0; tries < 100 && length === 0; tries += 1) {
      length = await heldSongLength(editor);
      if (length === 0) await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.ok(length > 0, 'the processor accepted no song');
    const held = await page.evaluate(callNative, ['czGetSong', []]);
    assert.equal(held.length, length);
    assert.equal(typeof JSON.parse(held), 'object');
  });

  it('answers the position object the page reads at start-up', async () => {
    const pos = await page.evaluate(callNative, ['czGetPos', []]);
    assert.deepEqual(Object.keys(pos), ['tick', 'playing', 'host', 'bpm']);
    assert.equal(pos.host, false);
  });
});
