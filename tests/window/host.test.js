'use strict';
// The built plug-in in a host, and the built standalone program: the page window
// opens inside a console host on JUCE's VST3 hosting (with and without GTK 2 loaded
// into it, as Ardour has it), survives a hundred openings and closings, and shows
// the page in the real standalone program too.
const { describe, it, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { PROGRAMS, freshHome, start, endAll, quit, alive, waitUntil, childrenOf, descendantsOf, listeningSockets, cpuPercent } = require('./helpers/programs.js');

// The kernel keeps the first 15 characters of a program's name.
const pageWindows = (pid) => childrenOf(pid).filter((p) => 'cadenzium-webview'.startsWith(p.name));
const librariesOf = (pid) => fs.readFileSync(`/proc/${pid}/maps`, 'utf8');

function openPluginWindow(extra = []) {
  return start(PROGRAMS.host, ['--window', PROGRAMS.vst3, ...extra], { home: freshHome() });
}

describe('the plug-in\'s window in a host', { timeout: 300000 }, () => {
  after(endAll);

  for (const gtk2 of [false, true]) {
    it(`shows the page and hands its first song to the processor${gtk2 ? ', GTK 2 loaded into the host' : ''}`, async () => {
      const host = openPluginWindow(gtk2 ? ['--gtk2'] : []);
      const song = await host.line(/^song: \d+ after \d+ ms$/, 60000);
      assert.ok(Number(/song: (\d+)/.exec(song)[1]) > 1000, song);

      const [helper] = pageWindows(host.pid);
      assert.ok(helper, 'the page window is the host\'s child');
      assert.ok(path.dirname(fs.readlinkSync(`/proc/${helper.pid}/exe`)).endsWith('Cadenzium.vst3/Contents/x86_64-linux'),
        'found in the bundle beside the plug-in');

      const libraries = librariesOf(host.pid);
      assert.equal(libraries.includes('libgtk-x11-2.0'), gtk2);
      assert.ok(!libraries.includes('libgtk-3') && !libraries.includes('libwebkit2gtk'), 'no GTK 3 or WebKit in the host');
      assert.deepEqual(listeningSockets(host.pid), []);
      assert.deepEqual(await quit(host), { code: 0, signal: null });
    });
  }

  it('opens and closes a hundred times without ever stalling the host or leaving a process behind', async () => {
    const host = openPluginWindow(['--gtk2']);
    await host.line(/^opened$/);
    host.send('reopen 100');
    await host.line(/^reopened 100$/, 120000);
    host.send('ping');
    await host.line(/^pong$/, 5000);

    // (JUCE's own look at the desktop's settings may leave a gsettings behind: not ours.)
    await waitUntil(() => pageWindows(host.pid).length === 0, 'every page window to end and be reaped', 20000)
      .catch((e) => { throw new Error(`${e.message}: ${JSON.stringify(pageWindows(host.pid))}`); });

    host.send('open');
    await waitUntil(() => pageWindows(host.pid).length === 1, 'a page window for the window opened last');
    assert.deepEqual(await quit(host), { code: 0, signal: null });
  });
});

describe('the standalone program', { timeout: 120000 }, () => {
  after(endAll);

  it('shows the page and keeps the song it sent when its window is closed', async () => {
    const home = freshHome();
    const program = start(PROGRAMS.standalone, [], { home });
    const [helper] = await waitUntil(() => pageWindows(program.pid).length === 1 && pageWindows(program.pid), 'the page window');
    const webkit = () => descendantsOf(helper.pid).map((p) => p.pid);

    // The page has sent its first song once its web process went quiet after starting.
    const pageProcess = await waitUntil(() => descendantsOf(helper.pid).find((p) => 'WebKitWebProcess'.startsWith(p.name)), 'the page\'s web process');
    await waitUntil(async () => (await cpuPercent(pageProcess.pid, 1500)) === 0, 'the page to settle', 60000);
    assert.deepEqual(listeningSockets(program.pid), []);
    const processes = [helper.pid, ...webkit()];

    // Its own title bar's close button, as a user closes it.
    const [window] = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(program.pid), '--name', '^Cadenzium$']).toString().trim().split('\n');
    const geometry = execFileSync('xdotool', ['getwindowgeometry', '--shell', window]).toString();
    const [x, y, width] = ['X', 'Y', 'WIDTH'].map((k) => Number(new RegExp(`${k}=(\\d+)`).exec(geometry)[1]));
    execFileSync('xdotool', ['mousemove', String(x + width - 20), String(y + 14), 'click', '1']);

    assert.deepEqual(await Promise.race([program.exit, new Promise((r) => setTimeout(() => r('still running'), 15000))]), { code: 0, signal: null });
    await waitUntil(() => processes.every((pid) => !alive(pid)), 'the page window to end with the program');

    const settings = fs.readFileSync(path.join(home, '.config', 'Cadenzium.settings'), 'utf8');
    const saved = /name="filterState" val="([^"]*)"/.exec(settings);
    assert.ok(saved, 'the standalone saved its state');
    const state = juceBase64(saved[1]);
    assert.equal(state.subarray(0, 11).toString('latin1'), 'CADENZIUM1\0');
    const song = state.subarray(11, state.indexOf(0, 11)).toString('utf8');
    assert.equal(typeof JSON.parse(song), 'object');
  });
});

// JUCE's MemoryBlock::toBase64Encoding: the byte count, a ".", then six bits a
// character from its own alphabet, least significant first.
function juceBase64(text) {
  const alphabet = '.ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+';
  const dot = text.indexOf('.');
  const size = Number(text.slice(0, dot));
  const bytes = Buffer.alloc(size);
  let bit = 0;
  for (const c of text.slice(dot + 1)) {
    const value = alphabet.indexOf(c);
    for (let i = 0; i < 6 && bit < size * 8; i += 1, bit += 1) {
      if (value & (1 << i)) bytes[bit >> 3] |= 1 << (bit & 7);
    }
  }
  return bytes;
}
