'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');

const { loadScripts } = require('./helpers/load-scripts');

const { CZScreen, Engine, CZPlugin } = loadScripts('app/app/engine.js', 'app/app/drummap.js', 'plugin/web/plugin-core.js', 'plugin/web/screen-logic.js');

const STATE = {
  genre: 'trap', key: 9, keyAuto: true, octave: {}, mode: 'minor', bpm: 140, vibe: 'dark', feel: 'human',
  humanize: 1, swing: null, strum: 0, gate: 1, chordOverrides: {}, formBpm: null, structure: 'loop',
  adventure: 0.5, progVerse: null, progChorus: null, seeds: { song: 1, chords: 2, drums: 3, bass: 4, melody: 5 },
};

function note(t, d, n, v) {
  return { t, d, n, v };
}

// A song as the screen holds it, with notes of its own so replacements show.
function basicSong(trackSet = 'basic') {
  const song = CZScreen.makeSong(STATE, trackSet, {});
  song.parts.forEach((p, i) => { p.notes = [note(0, 120, 40 + i, 90)]; });
  return song;
}

function message(parts, extra = {}) {
  return JSON.parse(JSON.stringify(Object.assign({ v: 2, len: 15360, title: 'Saved Title', parts, ui: { state: {} } }, extra)));
}

function savedPart(role, ch, notes) {
  return { ch, role, name: 'x', notes };
}

describe('adoptSaved', () => {
  it('puts the saved notes, channels, title and length into a matching song', () => {
    const song = basicSong();
    const ok = CZScreen.adoptSaved(song, message([
      savedPart('drums', 10, [[0, 120, 36, 100]]),
      savedPart('bass', 12, [[1920, 480, 33, 96]]),
      savedPart('chords', 2, []),
      savedPart('melody', 3, [[3840, 240, 72, 80]]),
    ], { len: 30000 }), 'v2');
    assert.equal(ok, true);
    assert.deepEqual(song.parts.map((p) => p.notes), [
      [note(0, 120, 36, 100)], [note(1920, 480, 33, 96)], [], [note(3840, 240, 72, 80)],
    ]);
    assert.deepEqual(song.parts.map((p) => p.ch), [9, 11, 1, 2]);
    assert.equal(song.title, 'Saved Title');
    assert.equal(song.bars, 16);
  });

  it('changes nothing when the saved parts do not match the song', () => {
    const cases = [
      ['a different number of parts', [savedPart('drums', 10, []), savedPart('bass', 1, [])]],
      ['another kind at one place', [savedPart('drums', 10, []), savedPart('bass', 1, []), savedPart('pad', 2, []), savedPart('melody', 3, [])]],
      ['a part that is not a record', [savedPart('drums', 10, []), null, savedPart('chords', 2, []), savedPart('melody', 3, [])]],
      ['no part list', 'parts'],
    ];
    for (const [what, parts] of cases) {
      const song = basicSong();
      const before = JSON.stringify(song);
      assert.equal(CZScreen.adoptSaved(song, message(parts, { len: 3840 }), 'v2'), false, what);
      assert.equal(JSON.stringify(song), before, what);
    }
  });

  it('keeps saved notes inside the note rules and the song, so no MIDI file can be corrupt', () => {
    const song = basicSong();
    CZScreen.adoptSaved(song, message([
      savedPart('drums', 10, [[-7.4, 0, 36, 0], [15360, 120, 36, 90], [100, 1e9, 300, 500], ['0', 10, 36, 90], [0, 10, 36], null]),
      savedPart('bass', 0, []),
      savedPart('chords', 2.5, []),
      savedPart('melody', '3', [[15359.4, 10, -4, 64]]),
    ]), 'v2');
    assert.deepEqual(song.parts[0].notes, [note(0, 10, 36, 1), note(100, 1966080, 127, 127)]);
    assert.deepEqual(song.parts[3].notes, [note(15359, 10, 0, 64)]);
    assert.deepEqual(song.parts.map((p) => p.ch), [9, 0, 1, 2], 'channels that are not whole numbers 1 to 16 stay');
    const midi = Engine.toMidi(song);
    assert.equal(midi[0], 0x4D);
  });

  it('keeps the rebuilt length when the saved one is unusable', () => {
    for (const len of [0, -1920, 'x', 1966081, 1e12, null]) {
      const song = basicSong();
      const bars = song.bars;
      CZScreen.adoptSaved(song, message([savedPart('drums', 10, []), savedPart('bass', 1, []), savedPart('chords', 2, []), savedPart('melody', 3, [])], { len }), 'v2');
      assert.equal(song.bars, bars, String(len));
    }
  });

  it('shows drums sent to mapped pads in General MIDI again', () => {
    const song = basicSong();
    CZScreen.adoptSaved(song, message([
      savedPart('drums', 10, [[0, 120, 37, 100]]), savedPart('bass', 1, [[0, 120, 33, 90]]),
      savedPart('chords', 2, []), savedPart('melody', 3, []),
    ], { ui: { state: {}, gmDrums: { 0: [[0, 120, 36, 100], [0, 'x', 38, 1]], 1: [[0, 120, 99, 99]] } } }), 'v2');
    assert.deepEqual(song.parts[0].notes, [note(0, 120, 36, 100)]);
    assert.deepEqual(song.parts[1].notes, [note(0, 120, 33, 90)], 'only drum kinds take General MIDI notes');
  });

  it('caps a long saved title and ignores one that is not text', () => {
    const parts = [savedPart('drums', 10, []), savedPart('bass', 1, []), savedPart('chords', 2, []), savedPart('melody', 3, [])];
    const long = basicSong();
    CZScreen.adoptSaved(long, message(parts, { title: '\u{1F3B5}'.repeat(200) }), 'v2');
    assert.equal(Array.from(long.title).length, 120);
    const odd = basicSong();
    const title = odd.title;
    CZScreen.adoptSaved(odd, message(parts, { title: { toString: 1 } }), 'v2');
    assert.equal(odd.title, title);
  });

  it('reads a message of version 0.1 by kind of part', () => {
    const song = basicSong();
    const ok = CZScreen.adoptSaved(song, JSON.parse('{"len":3840,"notes":{"drums":[[0,120,36,100]],"melody":[[480,240,70,90]],"__proto__":[[0,1,2,3]]},"ui":{"state":{}}}'), 'v1');
    assert.equal(ok, true);
    assert.deepEqual(song.parts.map((p) => p.notes.length), [1, 0, 0, 1]);
    assert.equal(song.bars, 2);
    assert.equal(CZScreen.adoptSaved(basicSong(), { notes: [] }, 'v1'), false);
  });
});

describe('applyEdits', () => {
  function loopSong() {
    const song = CZScreen.makeSong(STATE, 'beat', {});
    assert.equal(song.bars, 8);
    return song;
  }

  it('plays edited notes, cutting them at the song end, and keeps them in the edits', () => {
    const edits = { melody: [note(0, 240, 72, 90), note(15000, 960, 70, 80), note(30000, 120, 60, 90)] };
    const song = CZScreen.applyEdits(loopSong(), edits, { melody: 1 });
    const melody = song.parts.find((p) => p.role === 'melody');
    assert.deepEqual(melody.notes, [note(0, 240, 72, 90), note(15000, 360, 70, 80)]);
    assert.equal(melody.octave, 1);
    assert.equal(edits.melody.length, 3);
    melody.notes[0].n = 10;
    assert.equal(edits.melody[0].n, 72, 'the song holds copies');
  });

  it('gives every layer of an edited kind the edits and leaves other parts as made', () => {
    const song = loopSong();
    song.parts.push(Object.assign({}, song.parts.find((p) => p.role === 'pad'), { id: 'pad-9', notes: [] }));
    const made = JSON.stringify(song.parts.filter((p) => p.role !== 'pad'));
    CZScreen.applyEdits(song, { pad: [note(0, 10, 60, 90)] }, {});
    assert.deepEqual(song.parts.filter((p) => p.role === 'pad').map((p) => p.notes), [[note(0, 10, 60, 90)], [note(0, 10, 60, 90)]]);
    assert.deepEqual(song.parts.filter((p) => p.role === 'pad').map((p) => p.octave), [0, 0]);
    assert.equal(JSON.stringify(song.parts.filter((p) => p.role !== 'pad')), made);
  });

  it('raises a note cut at the end to the shortest length', () => {
    const song = CZScreen.applyEdits(loopSong(), { bass: [note(15355, 960, 40, 90)] }, {});
    assert.deepEqual(song.parts.find((p) => p.role === 'bass').notes, [note(15355, 10, 40, 90)]);
  });
});

describe('shiftEdited', () => {
  it('moves edited notes by octaves and never outside 0 to 127', () => {
    const notes = [note(0, 10, 60, 90), note(10, 20, 120, 91), note(20, 30, 5, 92)];
    assert.deepEqual(CZScreen.shiftEdited(notes, 12).map((n) => n.n), [72, 120, 17]);
    assert.deepEqual(CZScreen.shiftEdited(notes, -24).map((n) => n.n), [36, 96, 5]);
    assert.deepEqual(CZScreen.shiftEdited(notes, 12)[1], note(10, 20, 120, 91));
    assert.equal(notes[0].n, 60, 'the given notes stay');
  });
});

describe('makeSong', () => {
  it('builds the track set with the channel plan and the hand edits', () => {
    const song = CZScreen.makeSong(STATE, 'producer', { melody: [note(0, 100, 70, 90)] });
    assert.deepEqual(song.parts.map((p) => p.id), ['kick-0', 'snare-1', 'hats-2', 'perc-3', 'bass-4', 'chords-5', 'pad-6', 'melody-7', 'counter-8', 'arp-9']);
    assert.deepEqual(song.parts.map((p) => p.ch + 1), [10, 10, 10, 10, 1, 2, 5, 3, 6, 7]);
    assert.deepEqual(song.parts.find((p) => p.role === 'melody').notes, [note(0, 100, 70, 90)]);
  });
});

describe('candidate', () => {
  function draw(over) {
    const values = [0.5, 0.25, 0.75, 0.125, 0.625, 0.875, 0.3125];
    let i = 0;
    return CZScreen.candidate(Object.assign({
      state: STATE, keep: new Set(), allowKey: true, avoid: [9], hostBpm: 0,
      tracks: CZScreen.tracksFor('basic'), rand: () => values[i++ % values.length],
    }, over));
  }

  it('draws new seeds, a key away from the avoided ones and the new song seed\'s tempo', () => {
    const c = draw();
    assert.notEqual(c.seeds.song, STATE.seeds.song);
    assert.notEqual(c.key, 9);
    assert.equal(c.bpm, Engine.suggestBpm('trap', c.seeds.song));
    assert.equal(c.song.bpm, c.bpm);
    assert.equal(c.song.key, c.key);
  });

  it('keeps the key when no new key is allowed, the tempo of a kept song and the host tempo over both', () => {
    assert.equal(draw({ allowKey: false }).key, 9);
    const kept = draw({ keep: new Set(['song', 'chords', 'bass', 'drums']) });
    assert.equal(kept.bpm, 140);
    assert.equal(kept.seeds.bass, 4);
    assert.equal(draw({ hostBpm: 97.5 }).bpm, 97.5);
  });
});

describe('songMessage', () => {
  const VARS = {
    state: STATE, trackSet: 'basic', locked: { bass: true }, edits: { melody: [note(0, 5, 70, 90)] },
    sounds: { bass: 'sub' }, tone: { chords: 2 }, release: {}, keysOn: true, kit: { mode: 'standard' }, out: 'builtin', follow: true,
  };

  function song() {
    const s = CZScreen.makeSong(STATE, 'basic', VARS.edits);
    s.parts[0].notes = [note(0, 120, 42, 90), note(0, 120, 44, 100)];
    return s;
  }

  it('saves the screen\'s settings with the song and the keyboard-play table', () => {
    const s = song();
    const m = JSON.parse(CZScreen.songMessage(s, VARS));
    assert.equal(m.out, 'builtin');
    assert.equal(m.follow, true);
    assert.deepEqual(m.ui, {
      v: 2, engine: 3, state: JSON.parse(JSON.stringify(STATE)), locked: { bass: true }, trackSet: 'basic',
      edits: { melody: [[0, 5, 70, 90]] }, sounds: { bass: 'sub' }, tone: { chords: 2 }, release: {}, keysOn: true,
      kit: { mode: 'standard' },
    });
    assert.deepEqual(m.keys, JSON.parse(JSON.stringify(CZPlugin.keyMap(s, true))));
    assert.deepEqual(m.parts[0].notes, [[0, 120, 42, 90], [0, 120, 44, 100]], 'the built-in sounds play General MIDI');
    assert.equal(m.parts[1].sound, 'sub');
  });

  it('maps drums to the chosen pads for routed tracks and keeps their General MIDI notes', () => {
    const s = song();
    const m = JSON.parse(CZScreen.songMessage(s, Object.assign({}, VARS, { out: 'midi' })));
    assert.deepEqual(m.parts[0].notes, [[0, 120, 38, 100]]);
    assert.deepEqual(m.ui.gmDrums, { 0: [[0, 120, 42, 90], [0, 120, 44, 100]] });
    assert.deepEqual(s.parts[0].notes, [note(0, 120, 42, 90), note(0, 120, 44, 100)]);
  });

  it('sends General MIDI drums without gmDrums when no pads are chosen', () => {
    const m = JSON.parse(CZScreen.songMessage(song(), Object.assign({}, VARS, { out: 'midi', kit: null })));
    assert.deepEqual(m.parts[0].notes, [[0, 120, 42, 90], [0, 120, 44, 100]]);
    assert.equal('gmDrums' in m.ui, false);
  });
});
