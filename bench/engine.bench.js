'use strict';
// Median time of one `generate` call per style and structure, with the full
// producer track set and a fresh seed every run (as Make a song's candidates
// have), beside the notes such a song holds; then the voicing search alone,
// which every comping part runs once per chord.
// Run: node bench/engine.bench.js [runs per style]
const { performance } = require('node:perf_hooks');
const { loadScripts } = require('../tests/js/helpers/load-scripts');

loadScripts('app/app/engine.js');

const RUNS = Math.max(5, Number(process.argv[2]) || 200);
const STYLES = Object.keys(Engine.GENRES);
const STRUCTURES = ['short', 'full'];
const TRACKS = ['kick', 'snare', 'hats', 'perc', 'bass', 'chords', 'keys', 'pad', 'melody', 'counter', 'arp']
  .map((role) => ({ id: role, role }));
const SYMBOLS = ['i', 'bVImaj7', 'iv9', 'V7b9', 'ii\u00f87', 'Isus2', 'bIIImaj7', 'vii\u00b07'];
const WINDOWS = [[52, 79, false], [55, 84, false], [48, 84, true], [60, 84, false]];

function median(values) {
  const sorted = values.slice().sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

function timeStyle(genre, structure) {
  const times = [];
  let notes = 0;
  for (let i = 0; i < RUNS; i++) {
    const seeds = { song: i * 7919, chords: i * 104729, drums: i * 31, bass: i * 17, melody: i * 13 };
    const opts = { genre, key: i % 12, structure, tracks: TRACKS, seeds, adventure: 0.8 };
    const start = performance.now();
    const song = Engine.generate(opts);
    times.push(performance.now() - start);
    notes += song.parts.reduce((sum, p) => sum + p.notes.length, 0);
  }
  return { ms: median(times), notes: Math.round(notes / RUNS) };
}

function timeVoicing() {
  const { voice } = Engine._internal;
  const calls = RUNS * 100;
  const start = performance.now();
  let prev = null;
  for (let i = 0; i < calls; i++) {
    const [lo, hi, spread] = WINDOWS[i % WINDOWS.length];
    prev = voice(i % 12, SYMBOLS[i % SYMBOLS.length], lo, hi, i % 2 ? prev : null, spread);
  }
  return ((performance.now() - start) * 1000) / calls;
}

for (const structure of STRUCTURES) {
  for (const genre of STYLES) timeStyle(genre, structure); // warm-up
}
console.log(`generate, median of ${RUNS} songs each`);
for (const structure of STRUCTURES) {
  for (const genre of STYLES) {
    const { ms, notes } = timeStyle(genre, structure);
    console.log(`${structure.padEnd(6)} ${genre.padEnd(10)} ${ms.toFixed(3)} ms  ${String(notes).padStart(6)} notes`);
  }
}
timeVoicing();
console.log(`voice, mean of ${RUNS * 100} calls: ${timeVoicing().toFixed(2)} us`);
