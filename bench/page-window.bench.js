'use strict';
// From creating the editor to the page's first song at the processor, through the
// real page window under Xvfb:
//   - plug-in: the built VST3 in a console host on JUCE's VST3 hosting (its window
//     opened as a host opens it);
//   - standalone: the processor and editor in a JUCE application's window.
// Each run starts a fresh program; the first run of each warms WebKit's caches in
// the home folder they share and is not counted. A run with no song in 30 s counts
// as stalled (an editor that froze its host) and is not timed.
// Run: xvfb-run -a -s "-screen 0 1280x800x24" node bench/page-window.bench.js [runs]
// CZ_BENCH_VST3 and CZ_BENCH_EDITOR_PROGRAM point at another build's bundle or
// editor program (to compare with an earlier version).
const { PROGRAMS, freshHome, start, quit, endAll } = require('../tests/window/helpers/programs');

const RUNS = Math.max(3, Number(process.argv[2]) || 9);

function median(values) {
  const sorted = values.slice().sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

async function timeOne(file, args, pattern, home) {
  const program = start(file, args, { home });
  try {
    const line = await program.line(pattern, 30000);
    return Number(/after (\d+) ms/.exec(line)[1]);
  } catch {
    return null;
  } finally {
    await quit(program, 5000);
    endAll();
  }
}

async function measure(label, file, args, pattern) {
  const home = freshHome();
  await timeOne(file, args, pattern, home);
  const runs = [];
  for (let i = 0; i < RUNS; i += 1) runs.push(await timeOne(file, args, pattern, home));
  const times = runs.filter((t) => t !== null);
  const stalled = RUNS - times.length;
  const timed = times.length > 0 ? `median ${median(times)} ms, min ${Math.min(...times)}, max ${Math.max(...times)}` : 'no run finished';
  console.log(`${label}: ${timed} (${times.length} of ${RUNS} runs; ${stalled} stalled)`);
}

(async () => {
  await measure('plug-in in a VST3 host', PROGRAMS.host, ['--window', process.env.CZ_BENCH_VST3 || PROGRAMS.vst3],
    /^song: \d+ after \d+ ms$/);
  await measure('standalone (editor in a JUCE application)', process.env.CZ_BENCH_EDITOR_PROGRAM || PROGRAMS.pageWindowTest,
    ['--editor'], /^first song after \d+ ms$/);
})().catch((e) => { console.error(e); process.exit(1); });
