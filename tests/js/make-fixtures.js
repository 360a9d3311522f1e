'use strict';
// Writes the song messages the native song parser is tested against, each made by
// the page's own writer from a small hand-made song. Run it after changing the
// writer; a test fails while the committed files differ from what it writes.
//
//   node tests/js/make-fixtures.js

const fs = require('node:fs');
const path = require('node:path');
const { loadScripts, ROOT } = require('./helpers/load-scripts.js');

loadScripts('app/app/engine.js', 'app/app/drummap.js', 'plugin/web/plugin-core.js');
const { Engine, CZDrumMap, CZPlugin } = globalThis;

const FIXTURE_DIR = path.join(ROOT, 'tests', 'fixtures');

const isDrum = (kind) => Object.hasOwn(Engine.ROLES, kind) && Engine.ROLES[kind].drum;

function part(role, index, notes) {
  const kind = Engine.ROLES[role];
  return {
    id: `${role}-${index}`, role, name: kind.name, color: kind.color, ch: 0, octave: 0,
    notes: notes.map(([t, d, n, v]) => ({ t, d, n, v }))
  };
}

function song(fields, parts) {
  return CZPlugin.assignChannels(Object.assign({ barSyms: [] }, fields, {
    parts: parts.map(([role, notes], i) => part(role, i, notes))
  }), isDrum);
}

function screenState(fields) {
  return Object.assign({
    genre: 'trap', key: 9, keyAuto: true, octave: {}, mode: 'minor', bpm: 140, vibe: 'dark', feel: 'human',
    humanize: 1, swing: null, strum: 0, gate: 1, chordOverrides: {}, formBpm: null, structure: 'short',
    adventure: 0.5, progVerse: null, progChorus: null,
    seeds: { song: 1804289383, chords: 846930886, drums: 1681692777, bass: 1714636915, melody: 1957747793 }
  }, fields);
}

function asArrays(notes) {
  return notes.map((n) => [n.t, n.d, n.n, n.v]);
}

// The four-part song of a new instance: built-in sounds, keyboard play on, and
// notes shorter than the writer's 10-tick floor.
function basic() {
  const s = song({ title: 'Wild Frequency', genre: 'trap', key: 9, mode: 'minor', bpm: 140, bars: 2,
    barSyms: [[{ sym: 'i', at: 0, len: 16 }], [{ sym: 'bVI', at: 0, len: 8 }, { sym: 'bVII', at: 8, len: 8 }]] }, [
    ['drums', [[0, 120, 36, 100], [480, 120, 38, 96], [960, 60, 42, 80], [1920, 5, 36, 100]]],
    ['bass', [[0, 900, 33, 100], [1920, 1800, 29, 95]]],
    ['chords', [[0, 1920, 57, 80], [0, 1920, 60, 80], [0, 1920, 64, 80], [1920, 960, 53, 78], [2880, 960, 55, 78]]],
    ['melody', [[0, 240, 69, 90], [240, 0, 72, 85], [3600, 240, 76, 88]]]
  ]);
  return CZPlugin.songJson(s, {
    out: 'builtin', follow: false, sounds: {}, tone: {}, release: {},
    keys: CZPlugin.keyMap(s, true),
    ui: { v: 2, engine: 3, state: screenState(), locked: {}, trackSet: 'basic', edits: {}, sounds: {}, tone: {},
      release: {}, keysOn: true, kit: null }
  });
}

// Ten parts sent to routed tracks through the standard drum pads: mapped drums in
// the parts, General MIDI drums in "gmDrums", hand-picked sounds of both families.
function producerMidi() {
  const s = song({ title: 'Neon Highway', genre: 'house', key: 0, mode: 'major', bpm: 124, bars: 1,
    barSyms: [[{ sym: 'bVII', at: 0, len: 8 }, { sym: 'iv', at: 8, len: 8 }]] }, [
    ['kick', [[0, 120, 36, 110], [480, 120, 36, 110]]],
    ['snare', [[480, 120, 38, 100], [480, 120, 39, 90]]],
    ['hats', [[0, 60, 42, 80], [0, 60, 44, 100], [240, 60, 46, 85], [960, 120, 49, 90]]],
    ['perc', [[120, 60, 63, 70], [360, 60, 82, 60]]],
    ['bass', [[0, 450, 36, 100], [960, 450, 41, 98]]],
    ['chords', [[0, 960, 58, 80], [0, 960, 62, 80], [960, 960, 53, 80]]],
    ['pad', [[0, 1920, 60, 60]]],
    ['melody', [[0, 5, 72, 90], [480, 240, 74, 92]]],
    ['counter', [[960, 480, 67, 70]]],
    ['arp', [[0, 120, 72, 64], [120, 120, 76, 64]]]
  ]);
  const sent = CZDrumMap.applyToSong(s, () => CZDrumMap.effective({ mode: 'standard' }));
  const gmDrums = {};
  s.parts.forEach((p, i) => { if (p.ch === 9) gmDrums[i] = asArrays(p.notes); });
  const sounds = { kick: 'acoustic', bass: 'sub', chords: 'organ', melody: 'electronic' };
  const tone = { pad: 0.5, melody: 2 };
  const release = { pad: 3 };
  const edits = { melody: asArrays(s.parts[7].notes) };
  return CZPlugin.songJson(sent, {
    out: 'midi', follow: true, sounds, tone, release,
    keys: CZPlugin.keyMap(s, false),
    ui: { v: 2, engine: 3,
      state: screenState({ genre: 'house', key: 0, keyAuto: false, mode: 'major', bpm: 124, octave: { bass: -1 },
        chordOverrides: { 1: 'bVII', '1.1': 'iv' }, structure: 'loop' }),
      locked: { bass: true }, trackSet: 'producer', edits, sounds, tone, release, keysOn: false,
      kit: { mode: 'standard' }, gmDrums }
  });
}

// More parts than the message carries: layers that are not previewed, parts muted
// by id, channel 16 handed out again, no keyboard table and no saved settings.
function layers() {
  const kinds = ['chords', 'chords', 'chords', 'melody', 'melody', 'bass', 'drums', 'keys', 'pad', 'counter', 'arp',
    'melody', 'melody', 'melody', 'melody', 'melody', 'melody', 'melody'];
  const s = song({ title: 'Velvet "Ghost" \u00e9t\u00e9 \u{1F3B9}', genre: 'rnb', key: 5, mode: 'major', bpm: 93.75, bars: 1 },
    kinds.map((role, i) => [role, [[i * 100, 100, 48 + i, 64 + i]]]));
  return CZPlugin.songJson(s, { muted: { 'chords-1': true, 'melody-4': true } });
}

function fixtures() {
  return {
    'songjson-basic.json': basic(),
    'songjson-producer-midi.json': producerMidi(),
    'songjson-layers.json': layers()
  };
}

function main() {
  fs.mkdirSync(FIXTURE_DIR, { recursive: true });
  for (const [name, text] of Object.entries(fixtures())) fs.writeFileSync(path.join(FIXTURE_DIR, name), text);
}

if (require.main === module) main();

module.exports = { fixtures, FIXTURE_DIR };
