'use strict';
// Writes the golden songs: for a few fixed option records, the whole song object
// `generate` returns. Any change to the engine that moves a draw, a note or a
// field shows up as a failing test against these files. Regenerate them only on
// purpose, and say in the commit why the songs changed.
//
//   node tests/js/make-golden.js

const fs = require('node:fs');
const path = require('node:path');
const { loadScripts, ROOT } = require('./helpers/load-scripts.js');

loadScripts('app/app/engine.js');
const { Engine } = globalThis;

const GOLDEN_DIR = path.join(ROOT, 'tests', 'fixtures', 'golden');

function tracks(roles) {
  return roles.map((role, i) => ({ id: `${role}-${i}`, role }));
}

const BASIC = tracks(['drums', 'bass', 'chords', 'melody']);
const BAND = tracks(['drums', 'bass', 'chords', 'keys', 'melody', 'counter']);
const BEAT = tracks(['drums', 'bass', 'chords', 'pad', 'melody', 'arp']);
const EVERYTHING = tracks(['kick', 'snare', 'hats', 'perc', 'bass', 'chords', 'keys', 'pad', 'arp', 'melody', 'counter']);

const CASES = {
  'trap-short-basic': { genre: 'trap', key: 9, tracks: BASIC },
  'hiphop-full-everything': {
    genre: 'hiphop', key: 2, bpm: 92, structure: 'full', vibe: 'hype', adventure: 0.9, tracks: EVERYTHING,
    seeds: { song: 1804289383, chords: 846930886, drums: 1681692777, bass: 1714636915, melody: 1957747793 }
  },
  'lofi-loop-band': {
    genre: 'lofi', key: 5, structure: 'loop', humanize: 2, swing: 62, strum: 30, gate: 0.6, tracks: BAND,
    seeds: { song: 424238335, chords: 719885386, drums: 1649760492, bass: 596516649, melody: 1189641421, counter: 77 }
  },
  'house-full-everything': {
    genre: 'house', key: 0, mode: 'major', bpm: 126, structure: 'full', vibe: 'chill', adventure: 0.2,
    octave: { bass: -1, melody: 1 }, chordOverrides: { 4: 'bVII', '9.1': 'iv' }, tracks: EVERYTHING,
    seeds: { song: 1025202362, chords: 1350490027, drums: 783368690, bass: 1102520059, melody: 2044897763, arp: 5 }
  },
  'rock-short-beat': {
    genre: 'rock', key: 4, structure: 'short', strum: 80, gate: 1.5, progVerse: ['I', 'V', 'vi', 'IV'], tracks: BEAT,
    seeds: { song: 1967513926, chords: 1365180540, drums: 1540383426, bass: 304089172, melody: 1303455736 }
  },
  'afrobeats-full-everything': {
    genre: 'afrobeats', key: 7, structure: 'full', feel: 'tight', adventure: 1, tracks: EVERYTHING,
    seeds: { song: 35005211, chords: 521595368, drums: 294702567, bass: 1726956429, melody: 336465782 }
  },
  'rnb-short-band': {
    genre: 'rnb', key: 3, bpm: 96, progChorus: [1, 5, 6, 4], tracks: BAND,
    seeds: { song: 861021530, chords: 278722862, drums: 233665123, bass: 2145174067, melody: 468703135 }
  }
};

function jsonLines(entries) {
  return entries.map(([key, text]) => `${JSON.stringify(key)}: ${text}`).join(',\n');
}

// A field of the song a line and a note a line, so a drifting draw shows as a
// short diff.
function goldenText(options, song) {
  const { parts, ...rest } = song;
  const fields = Object.entries({ ...rest, parts: parts.map(({ notes, ...p }) => p) })
    .map(([key, value]) => [key, JSON.stringify(value)]);
  const notes = parts.map((p) => [p.id, `[\n${p.notes.map((x) => `[${x.t},${x.d},${x.n},${x.v}]`).join(',\n')}\n]`]);
  return `{\n"options": ${JSON.stringify(options)},\n"song": {\n${jsonLines(fields)}\n},\n"notes": {\n${jsonLines(notes)}\n}\n}\n`;
}

// The song object a golden file holds, notes back in their records.
function goldenSong(text) {
  const { song, notes } = JSON.parse(text);
  song.parts.forEach((p) => {
    p.notes = notes[p.id].map(([t, d, n, v]) => ({ t, d, n, v }));
  });
  return song;
}

function goldenFiles() {
  const out = {};
  for (const [name, options] of Object.entries(CASES)) out[`${name}.json`] = goldenText(options, Engine.generate(options));
  return out;
}

function main() {
  fs.mkdirSync(GOLDEN_DIR, { recursive: true });
  for (const [name, text] of Object.entries(goldenFiles())) fs.writeFileSync(path.join(GOLDEN_DIR, name), text);
}

if (require.main === module) main();

module.exports = { CASES, GOLDEN_DIR, goldenSong };
