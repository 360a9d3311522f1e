'use strict';
// Median time of one `generate` call per style and structure, with the largest
// track set and a fresh seed every run (as Make a song's candidates have),
// beside the notes such a song holds, and the median over all of them (target
// under 10 ms); then a whole Make a song: up to eight candidates through
// `freshest` against the recent songs (target under 80 ms); then the voicing
// search alone, which every comping part runs once per chord.
// Run: node bench/engine.bench.js [runs per style]
const { performance } = require('node:perf_hooks');
const { loadScripts } = require('../tests/js/helpers/load-scripts');

loadScripts('app/app/engine.js');

const RUNS = Math.max(5, Number(process.argv[2]) || 200);
const STYLES = Object.keys(Engine.GENRES);
const STRUCTURES = ['short', 'full'];
const TRACKS = ['kick', 'snare', 'hats', 'perc', 'bass', 'chords', 'keys', 'pad', 'arp', 'melody', 'counter']
  .map((role, i) => ({ id: `${role}-${i}`, role }));
const CANDIDATES = 8;
const GENERATE_TARGET_MS = 10;
const MAKE_TARGET_MS = 80;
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
  return { times, notes: Math.round(notes / RUNS) };
}

// Make a song as the screen runs it with no part kept: each candidate gets new
// seeds, a key that avoids the recent ones and the tempo its song seed suggests.
function makeSong(state, recent, recentKeys, rand) {
  const newSeed = () => Math.floor(rand() * 2147483648);
  const avoid = [state.key].concat(recentKeys);
  let drawn = 0;
  const best = Engine.freshest(CANDIDATES, () => {
    drawn += 1;
    const seeds = Engine.rerollSeeds(state.seeds, new Set(), newSeed);
    const key = Engine.pickKey(rand, avoid);
    const bpm = Engine.suggestBpm(state.genre, seeds.song);
    return { seeds, key, bpm, song: Engine.generate({ ...state, seeds, key, bpm, tracks: TRACKS }) };
  }, recent);
  return { best, drawn };
}

function timeMakeSong(genre, structure) {
  const rand = Engine._internal.rng(4242);
  const state = { genre, key: 9, mode: Engine.GENRES[genre].mode, bpm: Engine.GENRES[genre].bpm, structure,
    humanize: 1, strum: 0, gate: 1, adventure: 0.5, seeds: { song: 1, chords: 2, drums: 3, bass: 4, melody: 5 } };
  const recent = [];
  const recentKeys = [];
  const times = [];
  let drawn = 0;
  for (let i = 0; i < Math.max(5, RUNS >> 2); i++) {
    const start = performance.now();
    const made = makeSong(state, recent, recentKeys, rand);
    times.push(performance.now() - start);
    drawn += made.drawn;
    Object.assign(state, { seeds: made.best.seeds, key: made.best.key, bpm: made.best.bpm });
    recent.unshift(made.best.song.sig);
    recentKeys.unshift(made.best.key);
    recent.length = Math.min(recent.length, 8);
    recentKeys.length = Math.min(recentKeys.length, 4);
  }
  return { ms: median(times), drawn: drawn / times.length };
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
console.log(`generate, largest track set (${TRACKS.length} parts), median of ${RUNS} songs each`);
const all = [];
for (const structure of STRUCTURES) {
  for (const genre of STYLES) {
    const { times, notes } = timeStyle(genre, structure);
    all.push(...times);
    console.log(`${structure.padEnd(6)} ${genre.padEnd(10)} ${median(times).toFixed(3)} ms  ${String(notes).padStart(6)} notes`);
  }
}
console.log(`all    styles     ${median(all).toFixed(3)} ms  (target under ${GENERATE_TARGET_MS} ms)`);

for (const structure of STRUCTURES) timeMakeSong('pop', structure); // warm-up
console.log(`Make a song, up to ${CANDIDATES} candidates through freshest, largest track set`);
const makes = [];
for (const structure of STRUCTURES) {
  for (const genre of STYLES) {
    const { ms, drawn } = timeMakeSong(genre, structure);
    makes.push(ms);
    console.log(`${structure.padEnd(6)} ${genre.padEnd(10)} ${ms.toFixed(2).padStart(7)} ms  ${drawn.toFixed(1)} candidates`);
  }
}
console.log(`slowest style     ${Math.max(...makes).toFixed(2).padStart(7)} ms  (target under ${MAKE_TARGET_MS} ms)`);
timeVoicing();
console.log(`voice, mean of ${RUNS * 100} calls: ${timeVoicing().toFixed(2)} us`);
