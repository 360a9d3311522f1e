'use strict';
// Dragging parts out of the real page window onto another program's window, with
// real pointer input (xdotool) and a real drop target (a GTK 3 window taking
// text/uri-list): in a JUCE window as the standalone program has it, and inside the
// plug-in's window in a console VST3 host. The dropped file must be what the page's
// MIDI writer makes, and a drag cut short or doubled must leave nothing stuck.
const { describe, it, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { PROGRAMS, freshHome, start, endAll, runInPage, quit, waitUntil, childrenOf } = require('./helpers/programs.js');
const { Engine, CZScreen, songOf } = require('../e2e/helpers/oracle.js');

const DROP_TARGET = path.join(__dirname, 'helpers', 'drop-target.py');
const TARGET = { x: 1550, y: 100, width: 350, height: 300 };
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const xdotool = (...args) => execFileSync('xdotool', args.map(String)).toString().trim();

// The first mouse button, pressed and let go where the pointer is. A hand rests on
// a button a moment before pressing it; WebKit starts no drag from a press that
// comes in the same instant as the pointer, before it has seen the pointer arrive.
const button = {
  down: false,
  async pressAt(point) {
    xdotool('mousemove', point.x, point.y);
    await pause(300);
    xdotool('mousedown', 1);
    this.down = true;
  },
  release() { xdotool('mouseup', 1); this.down = false; },
};

// The page window's own X window (the embedded plug) and where it is on the screen.
function pageWindowOrigin(helperPid) {
  for (const id of xdotool('search', '--pid', helperPid).split('\n')) {
    const geometry = xdotool('getwindowgeometry', '--shell', id);
    const [x, y, width] = ['X', 'Y', 'WIDTH'].map((k) => Number(new RegExp(`${k}=(\\d+)`).exec(geometry)[1]));
    if (width >= 720) return { x, y };
  }
  throw new Error('the page window has no window on the screen');
}

// Presses at a point, pulls far enough for a drag to start, then to the point given,
// and lets go there.
async function dragTo(from, to) {
  await button.pressAt(from);
  for (let i = 1; i <= 15; i += 1) {
    xdotool('mousemove', from.x + i * 4, from.y);
    await pause(30);
  }
  for (let i = 1; i <= 20; i += 1) {
    xdotool('mousemove', Math.round(from.x + 60 + ((to.x - from.x - 60) * i) / 20), Math.round(from.y + ((to.y - from.y) * i) / 20));
    await pause(40);
  }
  await pause(200);
  button.release();
}

const targetMiddle = { x: TARGET.x + TARGET.width / 2, y: TARGET.y + TARGET.height / 2 };

function droppedFile(line) {
  const uris = line.slice('dropped '.length).split(' ');
  assert.equal(uris.length, 1, line);
  return decodeURIComponent(new URL(uris[0]).pathname);
}

// The MIDI files the page writes for a sent song message: one part, or the whole song.
function expectedMidi(message, partIndex = null) {
  const song = CZScreen.forDaw(songOf(message), message.ui.kit);
  return Buffer.from(partIndex === null ? Engine.toMidi(song) : Engine.toMidi(song, song.parts[partIndex].id));
}

async function heldMessage(program) {
  return JSON.parse(await runInPage(program, `
    const backend = window.__JUCE__.backend;
    return await new Promise((resolve) => {
      backend.addEventListener('__juce__complete', (m) => { if (m.promiseId === 'held') resolve(m.result); });
      backend.emitEvent('__juce__invoke', { name: 'czGetSong', params: [], resultId: 'held' });
    });`));
}

// Where a control's middle is, inside the page.
function middleOf(program, selector) {
  return runInPage(program, `
    const box = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
    return { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };`);
}

const onScreen = (origin, point) => ({ x: origin.x + point.x, y: origin.y + point.y });

describe('dragging out of the page window', { timeout: 240000 }, () => {
  let home, program, origin, target;
  const inPage = {};

  before(async () => {
    home = freshHome();
    program = start(PROGRAMS.pageWindowTest, ['--editor'], { home });
    const helper = Number((await program.line(/^shown: \d+$/, 60000)).slice('shown: '.length));
    await program.line(/^first song after/, 60000);
    target = start(DROP_TARGET, [TARGET.x, TARGET.y, TARGET.width, TARGET.height], { home });
    await target.line(/^ready$/);
    origin = pageWindowOrigin(helper);
    inPage.partDrag = await middleOf(program, '#parts .partRow .drag');
    inPage.songDrag = await middleOf(program, '#dragAll');
  });

  after(async () => {
    if (program) await quit(program);
    endAll();
  });

  // A test that failed with the button down must not leave it down for the next.
  afterEach(() => { if (button.down) button.release(); });

  it('drops the first part\'s file, its drums on the chosen pads, on another program', async () => {
    await runInPage(program, `
      const kit = document.getElementById('kitMode');
      kit.value = 'standard';
      kit.dispatchEvent(new Event('change'));`);
    const message = await waitUntil(async () => {
      const m = await heldMessage(program);
      return m.ui.kit && m.ui.kit.mode === 'standard' && m;
    }, 'the song sent with the standard pads');

    await runInPage(program, `
      window.pointerSeen = [];
      for (const type of ['pointerdown', 'pointerup']) window.addEventListener(type, () => window.pointerSeen.push(type), true);`);
    await dragTo(onScreen(origin, inPage.partDrag), targetMiddle);
    const file = droppedFile(await target.line(/^dropped /, 15000));
    assert.equal(path.basename(file), Engine.partFile(CZScreen.forDaw(songOf(message), message.ui.kit), songOf(message).parts[0]));
    assert.deepEqual(fs.readFileSync(file), expectedMidi(message, 0));
    assert.equal(await program.line(/^drag: /), 'drag: started');
    // The page hears the button go up, or it would take the pointer as still pressed.
    assert.deepEqual(await runInPage(program, 'return window.pointerSeen'), ['pointerdown', 'pointerup']);
  });

  it('drops the whole song\'s file', async () => {
    const message = await heldMessage(program);
    // The whole-song button sits below the parts: bring it into view first.
    await runInPage(program, 'document.getElementById("dragAll").scrollIntoView({ block: "center" })');
    const button = await middleOf(program, '#dragAll');
    await dragTo(onScreen(origin, button), targetMiddle);
    const file = droppedFile(await target.line(/^dropped /, 15000));
    assert.deepEqual(fs.readFileSync(file), expectedMidi(message));
    await runInPage(program, 'window.scrollTo(0, 0)');
  });

  it('starts nothing when the button is let go before the file is written, and leaves the pointer free', async () => {
    const at = onScreen(origin, inPage.partDrag);
    // Press, pull and let go in one go: the release is in before the page asks for the drag.
    xdotool('mousemove', at.x, at.y);
    await pause(300);
    xdotool('mousedown', 1, 'mousemove', at.x + 20, at.y, 'mousemove', at.x + 40, at.y, 'mouseup', 1);
    assert.equal(await program.line(/^drag: /, 15000), 'drag: the mouse button was let go');

    target.send('owner');
    assert.equal(await target.line(/^owner: /), 'owner: no');
    xdotool('mousemove', targetMiddle.x, targetMiddle.y, 'click', 1);
    await target.line(/^clicked$/, 5000);
  });

  it('refuses a second drag while one runs, and the first still drops', async () => {
    const at = onScreen(origin, inPage.partDrag);
    await button.pressAt(at);
    for (let i = 1; i <= 15; i += 1) {
      xdotool('mousemove', at.x + i * 4, at.y);
      await pause(30);
    }
    assert.equal(await program.line(/^drag: /, 15000), 'drag: started');

    // The page asks again while the button is still down.
    await runInPage(program, `
      window.__JUCE__.backend.emitEvent('__juce__invoke', { name: 'czStartDrag', params: ['Second.mid', 'TVRoZA=='], resultId: 'second' });`);
    assert.equal(await program.line(/^drag: /, 15000), 'drag: a drag is running');

    for (let i = 1; i <= 20; i += 1) {
      xdotool('mousemove', Math.round(at.x + 60 + ((targetMiddle.x - at.x - 60) * i) / 20), Math.round(at.y + ((targetMiddle.y - at.y) * i) / 20));
      await pause(40);
    }
    await pause(200);
    button.release();
    assert.notEqual(path.basename(droppedFile(await target.line(/^dropped /, 15000))), 'Second.mid');

    // Nothing holds the pointer: a click reaches the other program.
    await pause(300);
    xdotool('click', 1);
    await target.line(/^clicked$/, 5000);
  });

  it('drops from the plug-in\'s window in a host, as from the standalone program', async () => {
    const host = start(PROGRAMS.host, ['--window', PROGRAMS.vst3, '--gtk2'], { home: freshHome() });
    await host.line(/^song: \d+ after/, 60000);
    const helper = await waitUntil(() => childrenOf(host.pid).find((p) => 'cadenzium-webview'.startsWith(p.name)), 'the page window');
    const hostOrigin = pageWindowOrigin(helper.pid);

    // The same page at the same size: its first Drag button is where it was above.
    await dragTo(onScreen(hostOrigin, inPage.partDrag), targetMiddle);
    const file = droppedFile(await target.line(/^dropped /, 15000));
    host.send('saved');
    const message = JSON.parse(JSON.parse((await host.line(/^saved: /)).slice('saved: '.length)));
    assert.deepEqual(fs.readFileSync(file), expectedMidi(message, 0));
    assert.deepEqual(await quit(host), { code: 0, signal: null });
  });
});
