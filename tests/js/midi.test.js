'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts } = require('./helpers/load-scripts');
const { readWithMido, readWithMidicsv, notePairs } = require('./helpers/outside-readers');

loadScripts('app/app/engine.js');
const { toMidi, generate, GENRES } = Engine;
const { vlq } = Engine._internal;

const TRAP_RECS = {
  drums: 'Battery 4', bass: 'Massive X (808 / sub patch)',
  chords: 'Kontakt (strings or piano)', melody: 'Mai Tai or FM8 (bell / pluck)'
};

function note(t, d, n, v) {
  return { t, d, n, v };
}

// A small song as the screen hands it over: final channels, notes sorted by
// start and then pitch.
function handSong(extra) {
  return {
    title: 'Neon Highway',
    bpm: 140,
    sections: [
      { type: 'intro', start: 0, bars: 4, n: 1 },
      { type: 'verse', start: 4, bars: 8, n: 1 },
      { type: 'pre', start: 12, bars: 4, n: 1 },
      { type: 'chorus', start: 16, bars: 8, n: 1 },
      { type: 'post', start: 24, bars: 2, n: 1 },
      { type: 'breakdown', start: 26, bars: 4, n: 1 },
      { type: 'outro', start: 30, bars: 4, n: 1 }
    ],
    recs: TRAP_RECS,
    parts: [
      { id: 'drums', role: 'drums', name: 'Drums', ch: 9, notes: [
        note(0, 60, 36, 110), note(0, 60, 42, 80), note(240, 60, 42, 70), note(480, 60, 38, 100), note(1920 * 33, 60, 49, 90)
      ] },
      { id: 'bass', role: 'bass', name: 'Bass / 808', ch: 0, notes: [
        note(0, 900, 33, 100), note(960, 960, 36, 96), note(7680, 2000, 28, 127)
      ] },
      { id: 'chords', role: 'chords', name: 'Chords', ch: 1, notes: [
        note(0, 1900, 57, 70), note(0, 1900, 60, 70), note(0, 1900, 64, 70), note(1920, 1900, 53, 1), note(1920, 1900, 57, 65)
      ] },
      { id: 'kick', role: 'kick', name: 'Kick', ch: 9, notes: [] }
    ],
    ...extra
  };
}

// What a reader should find for a part: every note as [channel, note,
// velocity, on tick, off tick], a note at least 10 ticks long.
function expectedPairs(part) {
  return part.notes.map((x) => [part.ch, x.n, x.v, x.t, x.t + Math.max(10, x.d)]);
}

function byTick(a, b) {
  return a[3] - b[3] || a[1] - b[1];
}

// The bytes of track `index` (0 is the conductor) of a file, without its chunk header.
function trackData(bytes, index) {
  let at = 14;
  for (let i = 0; i < index; i++) at += 8 + Buffer.from(bytes).readUInt32BE(at + 4);
  const length = Buffer.from(bytes).readUInt32BE(at + 4);
  return [...bytes.slice(at + 8, at + 8 + length)];
}

function ascii(text) {
  return [...Buffer.from(text, 'latin1')];
}

describe('vlq', () => {
  it('writes 7 bits a byte, most significant first, with the top bit on all but the last', () => {
    const cases = [
      [0, [0x00]], [127, [0x7F]], [128, [0x81, 0x00]], [480, [0x83, 0x60]],
      [1920, [0x8F, 0x00]], [16383, [0xFF, 0x7F]], [16384, [0x81, 0x80, 0x00]], [0x0FFFFFFF, [0xFF, 0xFF, 0xFF, 0x7F]]
    ];
    for (const [n, bytes] of cases) assert.deepEqual(vlq(n), bytes, `vlq(${n})`);
  });
});

describe('toMidi', () => {
  it('writes a format 1 file that mido reads back with every note of every part', () => {
    const song = handSong();
    const [file] = readWithMido([toMidi(song)]);
    assert.equal(file.type, 1);
    assert.equal(file.ticksPerBeat, 480);
    assert.equal(file.tracks.length, song.parts.length + 1);
    song.parts.forEach((part, i) => {
      const events = file.tracks[i + 1];
      assert.deepEqual(notePairs(events).sort(byTick), expectedPairs(part).sort(byTick), part.id);
      assert.equal(events.at(-1).type, 'end_of_track');
    });
  });

  it('holds the conductor and that part alone when given a part id', () => {
    const song = handSong();
    const [file] = readWithMido([toMidi(song, 'bass')]);
    assert.equal(file.tracks.length, 2);
    assert.equal(file.tracks[1][0].name, 'Bass / 808 - Massive X (808 / sub patch)');
    assert.deepEqual(notePairs(file.tracks[1]), expectedPairs(song.parts[1]));
  });

  it('names each part track by its name and the suggested instrument of its kind', () => {
    const song = handSong();
    const [file] = readWithMido([toMidi(song)]);
    assert.deepEqual(file.tracks.slice(1).map((t) => t[0]), [
      { type: 'track_name', name: 'Drums - Battery 4', time: 0, tick: 0 },
      { type: 'track_name', name: 'Bass / 808 - Massive X (808 / sub patch)', time: 0, tick: 0 },
      { type: 'track_name', name: 'Chords - Kontakt (strings or piano)', time: 0, tick: 0 },
      { type: 'track_name', name: 'Kick', time: 0, tick: 0 }
    ]);
  });

  it('opens the conductor with name, tempo and 4/4 and marks every section at its bar', () => {
    const [file] = readWithMido([toMidi(handSong())]);
    const conductor = file.tracks[0].map((e) => [e.type, e.tick, e.name || e.text || e.tempo || e.numerator]);
    assert.deepEqual(conductor, [
      ['track_name', 0, 'Neon Highway'],
      ['set_tempo', 0, 428571],
      ['time_signature', 0, 4],
      ['marker', 0, 'Intro'],
      ['marker', 4 * 1920, 'Verse'],
      ['marker', 12 * 1920, 'Pre-chorus'],
      ['marker', 16 * 1920, 'Chorus'],
      ['marker', 24 * 1920, 'Post-chorus'],
      ['marker', 26 * 1920, 'Breakdown'],
      ['marker', 30 * 1920, 'Outro'],
      ['end_of_track', 30 * 1920, undefined]
    ]);
    const ts = file.tracks[0][2];
    assert.deepEqual([ts.denominator, ts.clocks_per_click, ts.notated_32nd_notes_per_beat], [4, 24, 8]);
  });

  it('writes the tempo as rounded microseconds per quarter note in three bytes', () => {
    const cases = [[140, [0x06, 0x8A, 0x1B]], [120, [0x07, 0xA1, 0x20]], [128.5, [0x07, 0x1F, 0xEE]], [60, [0x0F, 0x42, 0x40]]];
    for (const [bpm, bytes] of cases) {
      const data = trackData(toMidi(handSong({ title: 'T', bpm })), 0);
      assert.deepEqual(data.slice(5, 12), [0x00, 0xFF, 0x51, 0x03, ...bytes], `${bpm} BPM`);
    }
    const [file] = readWithMido([toMidi(handSong({ bpm: 128.5 }))]);
    assert.equal(file.tracks[0][1].tempo, 466926);
  });

  it('writes one byte per character of text, "?" beyond ASCII', () => {
    const cases = [
      ['Caf\u00e9 Nights', 'Caf? Nights'],
      ['Beat \ud83c\udfb5 Drop', 'Beat ? Drop'],
      ['\u00c5ngstr\u00f6m', '?ngstr?m'],
      ['', '']
    ];
    for (const [title, text] of cases) {
      const data = trackData(toMidi(handSong({ title })), 0);
      assert.deepEqual(data.slice(0, 4 + text.length), [0x00, 0xFF, 0x03, text.length, ...ascii(text)], title);
    }
  });

  it('releases notes before starting others at one tick, and lasts at least 10 ticks', () => {
    const song = handSong({
      parts: [{ id: 'melody', role: 'melody', name: 'Melody (hook)', ch: 2, notes: [
        note(0, 480, 60, 90), note(0, 480, 64, 90), note(480, 5, 60, 80), note(480, 0, 62, 81), note(490, 100, 60, 70)
      ] }]
    });
    const [file] = readWithMido([toMidi(song)]);
    const events = file.tracks[1].slice(1, -1).map((e) => [e.type, e.note, e.tick, e.time]);
    assert.deepEqual(events, [
      ['note_on', 60, 0, 0], ['note_on', 64, 0, 0],
      ['note_off', 60, 480, 480], ['note_off', 64, 480, 0], ['note_on', 60, 480, 0], ['note_on', 62, 480, 0],
      ['note_off', 60, 490, 10], ['note_off', 62, 490, 0], ['note_on', 60, 490, 0],
      ['note_off', 60, 590, 100]
    ]);
  });

  it('gives every event its own status byte and a part without notes only its name', () => {
    const song = handSong({
      parts: [
        { id: 'bass', role: 'bass', name: 'Bass / 808', ch: 0, notes: [note(0, 480, 33, 100), note(480, 1920, 36, 90)] },
        { id: 'kick', role: 'kick', name: 'Kick', ch: 9, notes: [] }
      ]
    });
    const bytes = toMidi(song);
    assert.deepEqual([...bytes.slice(0, 14)],
      [0x4D, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 1, 0, 3, 0x01, 0xE0]);
    const name = ascii('Bass / 808 - Massive X (808 / sub patch)');
    assert.deepEqual(trackData(bytes, 1), [
      0x00, 0xFF, 0x03, name.length, ...name,
      0x00, 0x90, 33, 100,
      0x83, 0x60, 0x80, 33, 0,
      0x00, 0x90, 36, 90,
      0x8F, 0x00, 0x80, 36, 0,
      0x00, 0xFF, 0x2F, 0x00
    ]);
    assert.deepEqual(trackData(bytes, 2), [0x00, 0xFF, 0x03, 4, ...ascii('Kick'), 0x00, 0xFF, 0x2F, 0x00]);
  });

  it('writes files that mido and midicsv read with the notes the song holds, for songs of every style', () => {
    const tracks = ['kick', 'snare', 'hats', 'perc', 'bass', 'chords', 'keys', 'pad', 'melody', 'counter', 'arp']
      .map((role) => ({ id: role, role }));
    const structures = ['short', 'full', 'loop'];
    const songs = [handSong(), ...Object.keys(GENRES).map((genre, i) =>
      generate({ genre, key: 2, tracks, structure: structures[i % 3] }))];
    const files = readWithMido(songs.map((s) => toMidi(s)));
    songs.forEach((song, i) => {
      assert.equal(files[i].tracks.length, song.parts.length + 1, song.genre);
      assert.deepEqual(files[i].tracks[0].filter((e) => e.type === 'marker').map((e) => e.tick),
        song.sections.map((s) => s.start * 1920));
      song.parts.forEach((part, j) => {
        assert.deepEqual(notePairs(files[i].tracks[j + 1]).sort(byTick), expectedPairs(part).sort(byTick));
      });
      const rows = readWithMidicsv(toMidi(song));
      assert.equal(rows.filter((r) => r[2] === 'Note_on_c').length,
        song.parts.reduce((sum, p) => sum + p.notes.length, 0), song.genre);
      assert.equal(rows.filter((r) => r[2] === 'End_track').length, song.parts.length + 1);
    });
  });
});
