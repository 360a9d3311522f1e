'use strict';
// The page window's life beside the program that shows it: idle, closed, killed,
// orphaned, slow to start, and missing WebKit altogether. The program must keep
// running and close cleanly whatever the page window does.
const { describe, it, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { PROGRAMS, freshHome, start, endAll, quit, alive, waitUntil, cpuPercent, descendantsOf, childrenOf } = require('./helpers/programs.js');

async function openEditor(options = {}) {
  const program = start(options.file || PROGRAMS.pageWindowTest, ['--editor'], { home: freshHome(), ...options });
  const helper = Number((await program.line(/^shown: \d+$/, 60000)).slice('shown: '.length));
  return { program, helper, webkit: () => descendantsOf(helper).map((p) => p.pid) };
}

async function gone(pids, what) {
  await waitUntil(() => pids.every((pid) => !alive(pid)), what, 10000);
}

const zombiesOf = (pid) => childrenOf(pid).filter((p) => p.state === 'Z');

describe('the page window beside its program', { timeout: 180000 }, () => {
  after(endAll);

  it('uses next to no CPU while the window stands open', async () => {
    const { program, helper, webkit } = await openEditor();
    await program.line(/^song: /, 1).catch(() => {});
    await new Promise((resolve) => setTimeout(resolve, 3000));
    for (const pid of [helper, ...webkit()]) {
      const cpu = await cpuPercent(pid);
      assert.ok(cpu < 20, `process ${pid} used ${cpu}% of a core`);
    }
    await quit(program);
  });

  it('ends with the window: the page window and its WebKit processes go, the program goes on', async () => {
    const { program, helper, webkit } = await openEditor();
    const processes = [helper, ...webkit()];
    program.send('close');
    await program.line(/^closed$/);
    await gone(processes, 'the page window to end');
    await waitUntil(() => zombiesOf(program.pid).length === 0, 'the page window to be reaped');
    assert.deepEqual((await quit(program)), { code: 0, signal: null });
  });

  it('leaves the program running when the page window is killed, and says so', async () => {
    const { program, helper } = await openEditor();
    process.kill(helper, 'SIGKILL');
    assert.match(await program.line(/^notice: /), /The screen stopped/);
    await waitUntil(() => zombiesOf(program.pid).length === 0, 'the killed page window to be reaped');
    const cpu = await cpuPercent(program.pid);
    assert.ok(cpu < 20, `the program used ${cpu}% of a core`);
    assert.deepEqual((await quit(program)), { code: 0, signal: null });
  });

  it('survives its window being resized just before it closes', async () => {
    // The embedding answers a resize later; closing must not leave that answer to a
    // window that is gone.
    for (let run = 0; run < 5; run += 1) {
      const { program } = await openEditor();
      for (let i = 0; i < 6; i += 1) {
        program.send(`size ${900 + (i % 2) * 200} ${600 + (i % 2) * 100}`);
        await program.line(/^sized$/);
      }
      program.send('close');
      await program.line(/^closed$/);
      assert.deepEqual(await quit(program), { code: 0, signal: null });
    }
  });

  it('ends by itself when its program dies without closing it', async () => {
    const { program, helper, webkit } = await openEditor();
    const processes = [helper, ...webkit()];
    program.kill('SIGKILL');
    await program.exit;
    await gone(processes, 'the orphaned page window to end');
  });

  it('is ended when it does not show its window in time, and the program says so', async () => {
    // A page window that never answers, beside a link to the test program.
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'cz-silent-'));
    const file = path.join(folder, 'PageWindowTest');
    fs.linkSync(PROGRAMS.pageWindowTest, file);
    fs.writeFileSync(path.join(folder, 'cadenzium-webview'), '#!/bin/sh\nexec sleep 600\n', { mode: 0o755 });
    try {
      const program = start(file, ['--editor'], { home: freshHome() });
      await waitUntil(() => childrenOf(program.pid).length > 0, 'the silent page window to start');
      const silent = childrenOf(program.pid).map((p) => p.pid);
      assert.match(await program.line(/^notice: /, 20000), /needs WebKit2GTK/);
      await gone(silent, 'the silent page window to be ended');
      await waitUntil(() => zombiesOf(program.pid).length === 0, 'the silent page window to be reaped');
      program.send('song');
      await program.line(/^song: /);
      assert.deepEqual((await quit(program)), { code: 0, signal: null });
    } finally {
      fs.rmSync(folder, { recursive: true, force: true });
    }
  });

  it('names its program when it is missing beside the plug-in, and the program goes on', async () => {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'cz-alone-'));
    const file = path.join(folder, 'PageWindowTest');
    fs.linkSync(PROGRAMS.pageWindowTest, file);
    try {
      const program = start(file, ['--editor'], { home: freshHome() });
      assert.equal(await program.line(/^notice: /, 20000),
        `notice: The screen cannot start: its program ${path.join(folder, 'cadenzium-webview')} is missing. Build or install Cadenzium again.`);
      program.send('song');
      await program.line(/^song: /);
      assert.deepEqual((await quit(program)), { code: 0, signal: null });
    } finally {
      fs.rmSync(folder, { recursive: true, force: true });
    }
  });

  it('says the screen needs WebKit2GTK when WebKit is missing, and closes cleanly', async (t) => {
    try {
      execFileSync('unshare', ['-m', 'true'], { stdio: 'ignore' });
    } catch {
      t.skip('no mount namespace here to hide WebKit in');
      return;
    }
    const hide = ['/usr/lib/x86_64-linux-gnu/libwebkit2gtk-4.1.so.0', '/usr/lib/x86_64-linux-gnu/libwebkit2gtk-4.0.so.37']
      .filter((lib) => fs.existsSync(lib)).map((lib) => `mount --bind /dev/null ${lib} && `).join('');
    const program = start(PROGRAMS.pageWindowTest, ['--editor'], {
      home: freshHome(), wrap: ['unshare', '-m', 'sh', '-c', `${hide}exec "$@"`, 'sh'],
    });
    const notice = await program.line(/^notice: /, 20000);
    assert.match(notice, /needs WebKit2GTK/);
    assert.match(notice, /libwebkit2gtk-4\.1-0/);
    await waitUntil(() => childrenOf(program.pid).length === 0, 'the failed page window to be reaped');
    assert.deepEqual((await quit(program)), { code: 0, signal: null });
  });
});
