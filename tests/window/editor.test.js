'use strict';
// The plug-in's own page in the real page window: the processor and its editor in a
// JUCE window (tests/window/PageWindowTest --editor) start up against the real
// native functions, with nothing listening anywhere and nothing readable by others.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { PROGRAMS, freshHome, start, endAll, runInPage, quit, waitUntil, listeningSockets, descendantsOf } = require('./helpers/programs.js');

async function heldSongLength(program) {
  program.send('song');
  return Number((await program.line(/^song: \d+$/)).slice('song: '.length));
}

// Every file and folder under a folder, with its mode bits.
function modesUnder(folder) {
  const found = [];
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      found.push({ path: full, mode: fs.lstatSync(full).mode & 0o777, folder: entry.isDirectory() });
      if (entry.isDirectory()) walk(full);
    }
  };
  walk(folder);
  return found;
}

describe('the page in the editor\'s window', { timeout: 120000 }, () => {
  let home, program, helper;

  before(async () => {
    home = freshHome();
    program = start(PROGRAMS.pageWindowTest, ['--editor'], { home });
    helper = Number((await program.line(/^shown: \d+$/)).slice('shown: '.length));
  });

  after(async () => {
    if (program) await quit(program);
    endAll();
  });

  it('starts up through the native functions and hands its first song to the processor', async () => {
    const length = await waitUntil(async () => heldSongLength(program), 'the first song at the processor', 60000);
    const held = await runInPage(program, `
      const backend = window.__JUCE__.backend;
      return await new Promise((resolve) => {
        backend.addEventListener('__juce__complete', (m) => { if (m.promiseId === 'held') resolve(m.result); });
        backend.emitEvent('__juce__invoke', { name: 'czGetSong', params: [], resultId: 'held' });
      });`);
    assert.equal(held.length, length);
    assert.equal(typeof JSON.parse(held), 'object');
  });

  it('gets the position from the editor\'s timer as an event', async () => {
    // The keys are read in the page: the test hook's way back does not keep their order.
    const [keys, playing] = await runInPage(program, `
      return await new Promise((resolve) => {
        window.__JUCE__.backend.addEventListener('czPos', (p) => { if (p.playing) resolve([Object.keys(p), p.playing]); });
        window.__JUCE__.backend.emitEvent('__juce__invoke', { name: 'czTransport', params: [true, 960], resultId: 'play' });
      });`);
    assert.deepEqual(keys, ['tick', 'playing', 'host', 'bpm']);
    assert.equal(playing, true);
  });

  it('keeps its storage in the plug-in\'s data folder, private to the user', async () => {
    await runInPage(program, 'localStorage.setItem("cadenzium-plugin-window-test", "kept")');
    const data = path.join(home, '.config', 'Brindlewick', 'Cadenzium Plugin');
    await waitUntil(() => fs.existsSync(path.join(data, 'WebView2', 'localstorage')), 'local storage on disk');
    assert.equal(fs.statSync(data).mode & 0o777, 0o700);
    const readable = modesUnder(data).filter((e) => (e.mode & 0o077) !== 0 && (e.folder || (e.mode & 0o044) !== 0));
    assert.deepEqual(readable.filter((e) => e.folder), [], 'every folder is private');
    assert.deepEqual(readable, [], 'no file others could read');
  });

  it('listens on no socket: neither the program nor the page window', () => {
    for (const pid of [program.pid, helper, ...descendantsOf(helper).map((p) => p.pid)]) {
      assert.deepEqual(listeningSockets(pid), [], `process ${pid}`);
    }
  });

  it('starts the page window with exec, passing it only its own socket', () => {
    const fds = fs.readdirSync(`/proc/${helper}/fd`).map(Number).sort((a, b) => a - b);
    assert.equal(fs.readlinkSync(`/proc/${helper}/exe`), fs.realpathSync(path.join(path.dirname(PROGRAMS.pageWindowTest), 'cadenzium-webview')));
    assert.ok(fds.slice(0, 4).join() === '0,1,2,3', `descriptors ${fds}`);
  });
});
