'use strict';
// Starts the window programs the window tests drive (under the Xvfb display the test
// command gives them) and looks at processes the way `ps` would, through /proc.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const { spawn } = require('node:child_process');

const ROOT = path.resolve(__dirname, '..', '..', '..');
const BUILD_DIR = path.resolve(ROOT, process.env.CZ_BUILD_DIR || 'build');
const CONFIG = process.env.CZ_BUILD_TYPE || 'RelWithDebInfo';
const PROGRAMS = {
  pageWindowTest: path.join(BUILD_DIR, 'PageWindowTest'),
  host: path.join(BUILD_DIR, 'VstHostCheck_artefacts', CONFIG, 'VstHostCheck'),
  vst3: path.join(BUILD_DIR, 'Cadenzium_artefacts', CONFIG, 'VST3', 'Cadenzium.vst3'),
  standalone: path.join(BUILD_DIR, 'Cadenzium_artefacts', CONFIG, 'Standalone', 'Cadenzium'),
};

for (const [name, file] of Object.entries(PROGRAMS)) {
  if (!fs.existsSync(file)) throw new Error(`${name} is missing at ${file}: build first (scripts/build.sh)`);
}
if (!process.env.DISPLAY) throw new Error('no X display: run these tests under xvfb-run (scripts/test.sh does)');

// A home folder of its own, so the data folder and local storage start empty.
function freshHome() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'cz-window-home-'));
}

// Every program started, so a failed test leaves none running.
const started = new Set();
function endAll() {
  for (const program of started) program.kill();
}

// A started program with its output lines, in order: `line(pattern)` waits for the
// next line matching the pattern (lines before it are passed over).
function start(file, args, { home, env = {}, wrap = [] } = {}) {
  const command = wrap.length > 0 ? wrap[0] : file;
  const commandArgs = wrap.length > 0 ? [...wrap.slice(1), file, ...args] : args;
  const child = spawn(command, commandArgs, {
    env: { ...process.env, HOME: home, ...env },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  const lines = [];
  const waiting = [];
  const stderr = [];
  let exited = null;
  const exit = new Promise((resolve) => child.once('exit', (code, signal) => { exited = { code, signal }; resolve(exited); }));
  const program = {};
  child.stdin.on('error', () => {});
  child.stderr.on('data', (data) => stderr.push(String(data)));

  const settle = () => {
    for (let i = 0; i < waiting.length; i += 1) {
      const w = waiting[i];
      const at = lines.findIndex((l) => w.pattern.test(l));
      if (at >= 0) {
        const [found] = lines.splice(0, at + 1).slice(-1);
        waiting.splice(i, 1);
        clearTimeout(w.timer);
        w.resolve(found);
        i -= 1;
      }
    }
  };
  const history = [];
  readline.createInterface({ input: child.stdout }).on('line', (l) => { lines.push(l); history.push([Date.now(), l]); settle(); });
  exit.then(() => waiting.splice(0).forEach((w) => { clearTimeout(w.timer); w.reject(new Error(`the program ended (${JSON.stringify(exited)}) before a line matching ${w.pattern}; stderr: ${stderr.join('').slice(-2000)}`)); }));

  Object.assign(program, {
    pid: child.pid,
    exit,
    exited: () => exited,
    stderr: () => stderr.join(''),
    history: () => history.slice(),
    send: (text) => child.stdin.write(`${text}\n`),
    endInput: () => child.stdin.end(),
    line(pattern, timeoutMs = 30000) {
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`no line matching ${pattern} within ${timeoutMs} ms; stderr: ${stderr.join('').slice(-2000)}`)), timeoutMs);
        waiting.push({ pattern, resolve, reject, timer });
        settle();
        if (exited) exit.then(() => {});
      });
    },
    kill: (signal = 'SIGKILL') => { if (!exited) { try { process.kill(child.pid, signal); } catch { /* gone */ } } },
  });
  started.add(program);
  exit.then(() => started.delete(program));
  return program;
}

// Runs an async function's body in the page of a PageWindowTest and gives its value.
// The page gives up after the time-out, so one lost answer cannot stall the program.
async function runInPage(program, body, timeoutMs = 30000) {
  const bounded = `return await Promise.race([(async () => { ${body} })(),
    new Promise((_, reject) => setTimeout(() => reject(new Error('no answer within ${timeoutMs} ms')), ${timeoutMs}))]);`;
  program.send(`run ${JSON.stringify(bounded)}`);
  const line = await program.line(/^result /, timeoutMs + 10000);
  const ok = line.startsWith('result ok ');
  const rest = line.slice(ok ? 'result ok '.length : 'result error '.length);
  if (!ok) throw new Error(`the page's script failed: ${rest}`);
  return JSON.parse(rest);
}

// Ends a program by its input and waits for it (at most the given time).
async function quit(program, timeoutMs = 15000) {
  program.send('quit');
  program.endInput();
  return Promise.race([program.exit, new Promise((resolve) => setTimeout(() => resolve(null), timeoutMs))]);
}

function stat(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const close = text.lastIndexOf(')');
    const fields = text.slice(close + 2).split(' ');
    return { name: text.slice(text.indexOf('(') + 1, close), state: fields[0], ppid: Number(fields[1]),
      cpuTicks: Number(fields[11]) + Number(fields[12]) };
  } catch {
    return null;
  }
}

function processes() {
  return fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n)).map(Number)
    .map((pid) => ({ pid, ...stat(pid) })).filter((p) => p.state !== undefined);
}

const childrenOf = (pid) => processes().filter((p) => p.ppid === pid);
const alive = (pid) => { const s = stat(pid); return s !== null && s.state !== 'Z'; };

// Every process below pid (children, their children...).
function descendantsOf(pid) {
  const all = processes();
  const found = [];
  let frontier = [pid];
  while (frontier.length > 0) {
    const next = all.filter((p) => frontier.includes(p.ppid));
    found.push(...next);
    frontier = next.map((p) => p.pid);
  }
  return found;
}

async function waitUntil(check, what, timeoutMs = 15000) {
  const giveUp = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > giveUp) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// CPU a process used over the interval, in percent of one core.
async function cpuPercent(pid, ms = 2000) {
  const ticks = () => (stat(pid) || { cpuTicks: 0 }).cpuTicks;
  const before = ticks();
  await new Promise((resolve) => setTimeout(resolve, ms));
  return ((ticks() - before) * 100) / (100 * (ms / 1000)); // Linux's USER_HZ is 100
}

// Listening sockets a process holds: its socket descriptors that /proc/net lists as
// listening (TCP state 0A, or a Unix socket accepting connections).
function listeningSockets(pid) {
  let inodes;
  try {
    inodes = fs.readdirSync(`/proc/${pid}/fd`).map((fd) => {
      try { return fs.readlinkSync(`/proc/${pid}/fd/${fd}`); } catch { return ''; }
    }).map((link) => /^socket:\[(\d+)\]$/.exec(link)).filter(Boolean).map((m) => m[1]);
  } catch {
    return [];
  }
  const listening = new Set();
  for (const table of ['tcp', 'tcp6', 'udp', 'udp6']) {
    const rows = fs.readFileSync(`/proc/${pid}/net/${table}`, 'utf8').trim().split('\n').slice(1);
    for (const row of rows) {
      const cols = row.trim().split(/\s+/);
      if (table.startsWith('udp') || cols[3] === '0A') listening.add(cols[9]);
    }
  }
  for (const row of fs.readFileSync(`/proc/${pid}/net/unix`, 'utf8').trim().split('\n').slice(1)) {
    const cols = row.trim().split(/\s+/);
    if ((parseInt(cols[3], 16) & 0x10000) !== 0) listening.add(cols[6]);
  }
  return inodes.filter((inode) => listening.has(inode));
}

module.exports = {
  ROOT, PROGRAMS, freshHome, start, endAll, runInPage, quit, childrenOf, descendantsOf, alive, waitUntil, cpuPercent,
  listeningSockets,
};
