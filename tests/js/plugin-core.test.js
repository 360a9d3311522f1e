'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { loadScripts, ROOT } = require('./helpers/load-scripts.js');

loadScripts('app/app/engine.js', 'app/app/drummap.js', 'plugin/web/plugin-core.js');
const { Engine, CZPlugin: P } = globalThis;

const isDrum = (kind) => Object.hasOwn(Engine.ROLES, kind) && Engine.ROLES[kind].drum;

const TRACK_SETS = {
  basic: ['drums', 'bass', 'chords', 'melody'],
  beat: ['drums', 'bass', 'chords', 'pad', 'melody', 'arp'],
  band: ['drums', 'bass', 'chords', 'keys', 'melody', 'counter'],
  producer: ['kick', 'snare', 'hats', 'perc', 'bass', 'chords', 'pad', 'melody', 'counter', 'arp']
};

function songOf(kinds, extra) {
  return Object.assign({
    title: 'Test Song', genre: 'trap', key: 9, mode: 'minor', bpm: 140, bars: 2, barSyms: [],
    parts: kinds.map((role, i) => ({ id: `${role}-${i}`, role, name: role, ch: 0, notes: [] }))
  }, extra);
}

function channelsOf(kinds) {
  return P.assignChannels(songOf(kinds), isDrum).parts.map((p) => p.ch + 1);
}

describe('assignChannels', () => {
  it('gives every track set its fixed channels', () => {
    const expected = {
      basic: [10, 1, 2, 3],
      beat: [10, 1, 2, 5, 3, 7],
      band: [10, 1, 2, 4, 3, 6],
      producer: [10, 10, 10, 10, 1, 2, 5, 3, 6, 7]
    };
    for (const [set, kinds] of Object.entries(TRACK_SETS)) {
      const song = Engine.generate({ genre: 'trap', key: 9, tracks: kinds.map((role, i) => ({ id: `${role}-${i}`, role })) });
      assert.equal(P.assignChannels(song, isDrum), song, set);
      assert.deepEqual(song.parts.map((p) => p.ch + 1), expected[set], set);
    }
  });

  const cases = [
    ['layers of one kind take the spares in turn', ['chords', 'chords', 'chords'], [2, 8, 9]],
    ['wanted channels go out before any spare', ['chords', 'chords', 'bass', 'keys'], [2, 8, 1, 4]],
    ['a kind without a channel of its own takes a spare', ['drums', 'theremin', 'bass'], [10, 8, 1]],
    ['"toString" is not a kind with a channel', ['toString', 'constructor', '__proto__'], [8, 9, 11]],
    ['a sixteenth pitched part gets channel 16 again once every channel is taken',
      ['bass', 'chords', 'melody', 'keys', 'pad', 'counter', 'arp', 'bass', 'bass', 'bass', 'bass', 'bass', 'bass', 'bass', 'bass', 'bass'],
      [1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 16]],
    ['a song with more parts than channels puts every further part on 16',
      [...Array(18).fill('melody'), 'kick'],
      [3, 8, 9, 11, 12, 13, 14, 15, 16, 1, 2, 4, 5, 6, 7, 16, 16, 16, 10]]
  ];
  for (const [name, kinds, channels] of cases) {
    it(name, () => assert.deepEqual(channelsOf(kinds), channels));
  }
});

describe('channelList', () => {
  const named = (pairs) => ({ parts: pairs.map(([name, ch]) => ({ name, ch: ch - 1 })) });

  it('lists each channel once, in the order of its first part, with its parts\u2019 names', () => {
    assert.deepEqual(P.channelList(named([['Bass', 1], ['Chords', 2], ['Chords', 8]])),
      [{ ch: 1, names: ['Bass'] }, { ch: 2, names: ['Chords'] }, { ch: 8, names: ['Chords'] }]);
    assert.deepEqual(P.channelList(named([['Kick', 10], ['Bass', 1], ['Snare & clap', 10]])),
      [{ ch: 10, names: ['Kick', 'Snare & clap'] }, { ch: 1, names: ['Bass'] }]);
  });
});

describe('soundFor', () => {
  const cases = [
    ['hiphop', 'keys', 'piano'],
    ['rock', 'snare', 'acoustic'],
    ['country', 'melody', 'fiddle'],
    ['nowhere', 'melody', 'bell'],
    ['pop', 'bass', 'synth'],
    ['house', 'chords', 'stab'],
    ['rnb', 'counter', 'soft'],
    ['lofi', 'arp', 'bell'],
    ['trap', 'theremin', 'lead'],
    ['toString', 'drums', 'electronic'],
    ['__proto__', 'bass', '808'],
    ['rock', 'toString', 'lead'],
    ['rock', 'constructor', 'lead']
  ];
  for (const [style, kind, sound] of cases) {
    it(`gives ${style} ${kind} the sound ${sound}`, () => assert.equal(P.soundFor(style, kind), sound));
  }
});

describe('sound tables', () => {
  it('name the nineteen sounds the processor knows, drum kits first', () => {
    const source = fs.readFileSync(path.join(ROOT, 'Source/song/SoundKind.cpp'), 'utf8');
    const table = source.slice(source.indexOf('soundNames'), source.indexOf('};', source.indexOf('soundNames')));
    const native = [...table.matchAll(/"([^"]*)"/g)].map((m) => m[1]).filter(Boolean);
    assert.equal(P.SOUND_NAMES.length, 19);
    assert.deepEqual([...P.SOUND_NAMES].sort(), [...native].sort());
    assert.deepEqual(P.SOUND_NAMES.slice(0, 2), P.DRUM_SOUNDS.map((s) => s[0]));
    assert.deepEqual(P.TONE_SOUNDS.map((s) => s[1]).slice(0, 4), ['808 bass', 'Synth bass', 'Electric bass', 'Sub bass']);
  });

  it('give every style a default sound of the right family', () => {
    const drums = P.DRUM_SOUNDS.map((s) => s[0]);
    const tones = P.TONE_SOUNDS.map((s) => s[0]);
    for (const style of Object.keys(Engine.GENRES)) {
      for (const kind of Object.keys(Engine.ROLES)) {
        const sound = P.soundFor(style, kind);
        assert.ok((isDrum(kind) ? drums : tones).includes(sound), `${style} ${kind}: ${sound}`);
      }
    }
  });
});

describe('voice', () => {
  const cases = [
    ['the tonic triad of A minor', 9, 'i', [57, 60, 64]],
    ['a chord that sits high drops an octave', 0, 'VII9', [47, 51, 54, 57, 61]],
    ['a chord whose notes average 64 or less stays', 0, 'VIsus4', [57, 62, 64]],
    ['repeated tones are played once', 0, 'I', [48, 52, 55]]
  ];
  for (const [name, key, sym, notes] of cases) {
    it(name, () => assert.deepEqual(P.voice(key, sym), notes));
  }
});

describe('chordKeys', () => {
  const bars = (...syms) => syms.map((sym) => [{ sym, at: 0, len: 16 }]);

  it('puts the song\u2019s own chords first, then the scale\u2019s, one key per root and triad', () => {
    const song = songOf([], { key: 9, mode: 'minor', barSyms: [[{ sym: 'i', at: 0, len: 8 }, { sym: 'bVI', at: 8, len: 8 }], ...bars('i7', 'V7', 'bogus', 'iv9')] });
    const keys = P.chordKeys(song);
    assert.deepEqual(keys.map((k) => k.key), [48, 50, 52, 53, 55, 57, 59]);
    assert.deepEqual(keys.map((k) => k.sym), ['i', 'bVI', 'V7', 'iv9', 'ii\u00b0', 'bIII', 'v']);
    assert.deepEqual(keys.map((k) => k.name), ['Am', 'F', 'E7', 'Dm9', 'Bdim', 'C', 'Em']);
    assert.deepEqual(keys[0].notes, [57, 60, 64]);
  });

  it('gives a song without chords the seven chords of its scale', () => {
    const keys = P.chordKeys(songOf([], { key: 0, mode: 'major', barSyms: [] }));
    assert.deepEqual(keys.map((k) => k.name), ['C', 'Dm', 'Em', 'F', 'G', 'Am', 'Bdim']);
  });
});

describe('snapToScale', () => {
  const cases = [
    [61, 0, 'major', 60],
    [60, 0, 'major', 60],
    [66, 0, 'major', 65],
    [61, 9, 'minor', 60],
    [0, 2, 'major', 1],
    [127, 11, 'major', 126],
    [66, 2, 'dorian', 65]
  ];
  for (const [note, key, mode, out] of cases) {
    it(`moves ${note} in key ${key} ${mode} to ${out}`, () => assert.equal(P.snapToScale(note, key, mode), out));
  }
});

describe('keyMap', () => {
  function planned(kinds, extra) {
    return P.assignChannels(songOf(kinds, extra), isDrum);
  }

  it('plays the first chord on key 48 through the chords part\u2019s channel', () => {
    const song = planned(TRACK_SETS.basic, { barSyms: [[{ sym: 'i', at: 0, len: 16 }]] });
    const table = P.keyMap(song, true);
    assert.equal(table.on, true);
    assert.deepEqual(table.keys[0], [48, 2, 57, 60, 64]);
    assert.deepEqual(table.keys.slice(0, 7).map((e) => e[0]), [48, 50, 52, 53, 55, 57, 59]);
    assert.deepEqual(table.keys.slice(7).map((e) => e[0]), Array.from({ length: 68 }, (_, i) => 60 + i));
    assert.ok(table.keys.slice(7).every((e) => e.length === 3 && e[1] === 3));
    assert.deepEqual(table.keys.find((e) => e[0] === 61), [61, 3, 60]);
  });

  it('leaves out chord or melody keys when the song has no such part', () => {
    assert.deepEqual(P.keyMap(planned(['drums', 'bass'])).keys, []);
    assert.ok(P.keyMap(planned(['drums', 'arp'])).keys.every((e) => e[0] >= 60 && e[1] === 7));
    assert.ok(P.keyMap(planned(['pad', 'bass'])).keys.every((e) => e[0] < 60 && e[1] === 5));
  });

  it('takes the kinds in their own order and never a layer', () => {
    const song = planned(['pad', 'keys', 'chords', 'arp', 'melody']);
    assert.ok(P.keyMap(song).keys.filter((e) => e[0] < 60).every((e) => e[1] === 2));
    assert.ok(P.keyMap(song).keys.filter((e) => e[0] >= 60).every((e) => e[1] === 3));
    const layered = planned(['chords', 'chords', 'melody']);
    assert.ok(P.keyMap(layered, true, { 'chords-0': true }).keys.every((e) => e[0] >= 60));
  });

  it('skips muted parts by id and then falls to the next kind', () => {
    const song = planned(['chords', 'keys', 'melody', 'counter']);
    const table = P.keyMap(song, true, { 'chords-0': true, 'melody-2': true });
    assert.ok(table.keys.filter((e) => e[0] < 60).every((e) => e[1] === 4));
    assert.ok(table.keys.filter((e) => e[0] >= 60).every((e) => e[1] === 6));
    assert.deepEqual(P.keyMap(song, true, { toString: true }), P.keyMap(song, true));
  });

  it('is on unless told otherwise and keeps its keys while off', () => {
    const song = planned(TRACK_SETS.basic);
    assert.equal(P.keyMap(song).on, true);
    assert.equal(P.keyMap(song, false).on, false);
    assert.equal(P.keyMap(song, 0).on, false);
    assert.deepEqual(P.keyMap(song, false).keys, P.keyMap(song).keys);
    assert.deepEqual(Object.keys(P.keyMap(song)), ['on', 'keys']);
  });

  it('only looks at the first sixteen parts', () => {
    const song = planned([...Array(16).fill('bass'), 'chords', 'melody']);
    assert.deepEqual(P.keyMap(song).keys, []);
  });
});

describe('songJson', () => {
  const note = (t, d, n, v) => ({ t, d, n, v });

  function trapSong() {
    const song = songOf(['drums', 'bass'], { bars: 2, bpm: 142.5, title: 'Neon Highway' });
    song.parts[0].name = 'Drums';
    song.parts[0].notes = [note(0, 120, 36, 100), note(480, 5, 38, 96)];
    song.parts[1].name = 'Bass / 808';
    song.parts[1].notes = [note(0, 900, 33, 100)];
    return P.assignChannels(song, isDrum);
  }

  it('writes the top level and every part with the keys in order', () => {
    const msg = JSON.parse(P.songJson(trapSong(), { keys: P.keyMap(trapSong(), false) }));
    assert.deepEqual(Object.keys(msg), ['v', 'len', 'bpm', 'out', 'follow', 'title', 'parts', 'keys', 'ui']);
    assert.deepEqual(Object.keys(msg.parts[0]), ['ch', 'role', 'name', 'sound', 'level', 'bright', 'rel', 'preview', 'muted', 'notes']);
    assert.deepEqual(msg, {
      v: 2, len: 3840, bpm: 142.5, out: 'builtin', follow: false, title: 'Neon Highway',
      parts: [
        { ch: 10, role: 'drums', name: 'Drums', sound: 'electronic', level: 1, bright: 1, rel: 1, preview: true, muted: false,
          notes: [[0, 120, 36, 100], [480, 10, 38, 96]] },
        { ch: 1, role: 'bass', name: 'Bass / 808', sound: '808', level: 1, bright: 1, rel: 1, preview: true, muted: false,
          notes: [[0, 900, 33, 100]] }
      ],
      keys: { on: false, keys: [] },
      ui: null
    });
  });

  it('writes compact text and leaves out "keys" when none is given', () => {
    const text = P.songJson(trapSong());
    assert.doesNotMatch(text, /[\n\r]/);
    assert.equal(text, JSON.stringify(JSON.parse(text)));
    assert.equal(Object.hasOwn(JSON.parse(text), 'keys'), false);
    assert.equal(JSON.parse(P.songJson(trapSong(), { keys: null })).keys, undefined);
  });

  it('previews only the first part of a kind and replaces a sound of the wrong family', () => {
    const song = P.assignChannels(songOf(['chords', 'chords', 'drums', 'bass', 'melody', 'keys'], { genre: 'rock' }), isDrum);
    const sounds = { chords: 'strings', drums: '808', bass: 'acoustic', melody: 'toString', keys: 'Piano' };
    const parts = JSON.parse(P.songJson(song, { sounds })).parts;
    assert.deepEqual(parts.map((p) => p.preview), [true, false, true, true, true, true]);
    assert.deepEqual(parts.map((p) => p.sound), ['strings', 'strings', 'acoustic', 'electric', 'lead', 'piano']);
    assert.deepEqual(parts.map((p) => p.level), [1, 1, 1, 1, 1, 0.7]);
    assert.deepEqual(parts.map((p) => p.ch), [2, 8, 10, 1, 3, 4]);
  });

  it('treats kinds named like Object.prototype\u2019s members as kinds without tables', () => {
    const song = P.assignChannels(songOf(['constructor', 'toString']), isDrum);
    const parts = JSON.parse(P.songJson(song, { sounds: { constructor: 'piano' }, tone: { toString: 2 } })).parts;
    assert.deepEqual(parts.map((p) => [p.ch, p.sound, p.level, p.bright]), [[8, 'piano', 1, 1], [9, 'lead', 1, 2]]);
  });

  it('clamps tone and release to 0.25..4 and falls back to 1', () => {
    const kinds = ['chords', 'keys', 'pad', 'melody', 'counter', 'arp', 'bass'];
    const song = P.assignChannels(songOf(kinds), isDrum);
    const tone = { chords: 0.1, keys: 9, pad: '2.5', melody: 'loud', counter: 1.234 };
    const release = { chords: 4, keys: -3, pad: Infinity, melody: NaN, toString: 2 };
    const parts = JSON.parse(P.songJson(song, { tone, release })).parts;
    assert.deepEqual(parts.map((p) => p.bright), [0.25, 4, 2.5, 1, 1.234, 1, 1]);
    assert.deepEqual(parts.map((p) => p.rel), [4, 0.25, 1, 1, 1, 1, 1]);
    assert.deepEqual(parts.map((p) => p.level), [1, 0.7, 0.6, 1, 0.55, 0.5, 1]);
  });

  it('mutes by part id, sends at most sixteen parts and takes out and follow as given', () => {
    const song = P.assignChannels(songOf(Array(20).fill('melody')), isDrum);
    const msg = JSON.parse(P.songJson(song, { muted: { 'melody-1': true, melody: true, 'melody-3': 0 }, out: 'midi', follow: 'yes' }));
    assert.equal(msg.parts.length, 16);
    assert.deepEqual(msg.parts.slice(0, 4).map((p) => p.muted), [false, true, false, false]);
    assert.equal(msg.out, 'midi');
    assert.equal(msg.follow, true);
    assert.equal(JSON.parse(P.songJson(song, { out: 'MIDI' })).out, 'builtin');
  });

  it('keeps the screen\u2019s saved settings as it holds them, whole-number keys first', () => {
    const gmDrums = {};
    gmDrums[10] = [[0, 120, 42, 80]];
    gmDrums[2] = [[0, 120, 36, 100]];
    const ui = {
      v: 2, engine: 3, state: { genre: 'trap', key: 9, seeds: { song: 1, chords: 2 } }, locked: { bass: true },
      trackSet: 'basic', edits: { melody: [[0, 5, 69, 90]] }, sounds: { bass: 'sub' }, tone: { bass: 1.5 },
      release: {}, keysOn: true, kit: { mode: 'standard' }, gmDrums
    };
    const text = P.songJson(trapSong(), { ui });
    assert.ok(text.endsWith(',"ui":' + JSON.stringify(ui) + '}'));
    const back = JSON.parse(text).ui;
    assert.deepEqual(back, ui);
    assert.deepEqual(Object.keys(back), ['v', 'engine', 'state', 'locked', 'trackSet', 'edits', 'sounds', 'tone', 'release', 'keysOn', 'kit', 'gmDrums']);
    assert.deepEqual(Object.keys(back.gmDrums), ['2', '10']);
    assert.deepEqual(back.edits.melody[0], [0, 5, 69, 90]);
  });
});
