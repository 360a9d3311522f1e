'use strict';
// Median time of one `generate` call per style, with the full producer track set
// and a fresh seed every run (as Make a song's candidates have).
// Run: node bench/engine.bench.js [runs per style]
const { performance } = require('node:perf_hooks');
const { loadScripts } = require('../tests/js/helpers/load-scripts');

loadScripts('app/app/engine.js');

const RUNS = Math.max(5, Number(process.argv[2]) || 200);
const STYLES = ['trap', 'pop', 'house', 'rock', 'afrobeats'];
const STRUCTURES = ['short', 'full'];
const TRACKS = ['kick', 'snare', 'hats', 'perc', 'bass', 'chords', 'keys', 'pad', 'melody', 'counter', 'arp']
  .map((role) => ({ id: role, role }));

function median(values) {
  const sorted = values.slice().sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

function timeStyle(genre, structure) {
  const times = [];
  for (let i = 0; i < RUNS; i++) {
    const seeds = { song: i * 7919, chords: i * 104729, drums: i * 31, bass: i * 17, melody: i * 13 };
    const opts = { genre, key: i % 12, structure, tracks: TRACKS, seeds, adventure: 0.8 };
    const start = performance.now();
    Engine.generate(opts);
    times.push(performance.now() - start);
  }
  return median(times);
}

for (const structure of STRUCTURES) {
  for (const genre of STYLES) timeStyle(genre, structure); // warm-up
}
console.log(`generate, median of ${RUNS} songs each`);
for (const structure of STRUCTURES) {
  for (const genre of STYLES) {
    console.log(`${structure.padEnd(6)} ${genre.padEnd(10)} ${timeStyle(genre, structure).toFixed(3)} ms`);
  }
}
