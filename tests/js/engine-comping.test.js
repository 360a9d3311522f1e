'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts } = require('./helpers/load-scripts');
const { scriptedStream, constantStream } = require('./helpers/scripted-stream');
const { songContext, notesOf } = require('./helpers/song-context');

loadScripts('app/app/engine.js');
const { generate, parseRoman } = Engine;
const { voice, writeComping, COMPS, rng } = Engine._internal;

const WINDOWS = [[52, 79, false], [55, 84, false], [48, 84, true], [60, 84, false]];

// Runs the comping phase over a hand-made form; `rK` and `rA` are draws or streams.
function comp({ rK = [0], rA = constantStream(0.99), ...opts }) {
  const ctx = songContext({ swing: 50, ...opts });
  const stream = (d) => (Array.isArray(d) ? scriptedStream(d) : d);
  const streams = { rK: stream(rK), rA: stream(rA) };
  writeComping(ctx, streams.rK, streams.rA);
  return { ctx, ...streams };
}

// Notes grouped by start tick: [t, d, notes, velocities].
function hitsOf(notes) {
  const groups = new Map();
  notes.forEach((n) => {
    if (!groups.has(n.t)) groups.set(n.t, { t: n.t, d: n.d, n: [], v: [] });
    groups.get(n.t).n.push(n.n);
    groups.get(n.t).v.push(n.v);
  });
  return [...groups.values()];
}

describe('voice', () => {
  it('centres the first voicing in its window and leads later ones from the previous voicing', () => {
    // symbol, previous voicing, result in C in the main window 52..79
    const cases = [
      ['I', null, [60, 64, 67]],
      ['V', null, [62, 67, 71]],
      ['V', [60, 64, 67], [59, 62, 67]],
      ['V7', [60, 64, 67], [59, 62, 65, 67]], // the fourth note is led from the previous voicing's last
      ['V7', [], [62, 65, 67, 71]]
    ];
    for (const [sym, prev, want] of cases) assert.deepEqual(voice(0, sym, 52, 79, prev, false), want, `${sym} after ${prev}`);
  });

  it('voices keys, pad and arpeggio in their own windows, the pad opened', () => {
    assert.deepEqual(voice(0, 'I', 55, 84, null, false), [64, 67, 72]);
    assert.deepEqual(voice(0, 'I', 48, 84, null, true), [55, 72, 76]);
    assert.deepEqual(voice(0, 'I', 60, 84, null, false), [67, 72, 76]);
  });

  it('drops the fifth of a chord with more than four tones and keeps the first four of the rest', () => {
    // key, symbol, pitch classes voiced
    const cases = [[0, 'i9', [0, 2, 3, 10]], [0, 'V7b9', [5, 7, 8, 11]], [0, 'ii\u00f87', [0, 2, 5, 8]],
      [9, 'Imaj9', [1, 8, 9, 11]], [0, 'I7', [0, 4, 7, 10]]];
    for (const [key, sym, pcs] of cases) {
      const v = voice(key, sym, 52, 79, null, false);
      assert.deepEqual([...new Set(v.map((n) => n % 12))].sort((a, b) => a - b), pcs, sym);
      assert.equal(v.length, pcs.length, sym);
    }
  });

  it('finds a voicing inside every window for every chord, and leaves the parsed chord alone', () => {
    const numerals = ['I', 'II', 'III', 'IV', 'V', 'VI', 'VII', 'i', 'ii', 'iii', 'iv', 'v', 'vi', 'vii'];
    const endings = ['', '7', 'maj7', '9', 'maj9', '7b9', 'add9', '6', 'sus2', 'sus4', 'sus2add9', '\u00b07', '\u00f87', '+'];
    for (const acc of ['', 'b', '#']) {
      for (const numeral of numerals) {
        for (const ending of endings) {
          const sym = acc + numeral + ending;
          const tones = parseRoman(sym).tones.slice();
          for (const key of [0, 6, 11]) {
            for (const [lo, hi, spread] of WINDOWS) {
              const v = voice(key, sym, lo, hi, [60, 64, 67], spread);
              assert.ok(v && v[0] >= lo && v[v.length - 1] <= hi, `${sym} in ${key}, ${lo}..${hi}`);
            }
          }
          assert.deepEqual(parseRoman(sym).tones, tones);
        }
      }
    }
  });
});

describe('writeComping: chords', () => {
  it('draws the comp rhythm first, whatever parts are asked for', () => {
    for (const [draw, idx] of [[0, 0], [0.5, 2], [0.99, 3]]) {
      const { ctx, rK } = comp({ rK: [draw], parts: [] });
      assert.equal(ctx.compIdx, idx);
      assert.equal(rK.used(), 1);
      assert.equal(ctx.lists.size, 0);
    }
  });

  it('plays the rhythm on every chord and adds a hit where a push chord starts without one', () => {
    // trap comps with pad rhythms; rhythm 2 is (0,6) (6,10)
    const chords = [{ sym: 'i', at: 0, len: 8 }, { sym: 'bVI', at: 8, len: 8 }];
    const { ctx } = comp({ genre: 'trap', rK: [0.5], parts: ['chords'], chords });
    assert.deepEqual(COMPS.pad[2], [[0, 6], [6, 10]]);
    const hits = hitsOf(notesOf(ctx, 'chords'));
    assert.deepEqual(hits.map((h) => [h.t / 120, (h.d + 12) / 120, h.v[0]]), [[0, 6, 75], [6, 2, 67], [8, 8, 75]]);
    assert.deepEqual(hits[0].n, voice(0, 'i', 52, 79, null, false));
    assert.deepEqual(hits[2].n, voice(0, 'bVI', 52, 79, hits[0].n, false));
  });

  it('lets an added mid-bar hit run to the next hit of the rhythm inside the chord, after the rhythm hits', () => {
    // pop rhythm 0: (0,3) (4,3) (8,3) (12,3)
    const late = [{ sym: 'I', at: 0, len: 10 }, { sym: 'V', at: 10, len: 6 }];
    const { ctx } = comp({ genre: 'pop', rK: [0], parts: ['chords'], chords: late });
    assert.deepEqual(hitsOf(notesOf(ctx, 'chords')).map((h) => [h.t / 120, (h.d + 12) / 120]), [[0, 3], [4, 3], [8, 2], [12, 3], [10, 2]]);
  });

  it('holds whole-bar chords in intros, bridges, breakdowns, builds and outros, softer in intros and breakdowns', () => {
    // type, velocity of the held chord (78 before the dark vibe's -3)
    const cases = [['intro', 59], ['breakdown', 59], ['bridge', 75], ['build', 75], ['outro', 75], ['verse', null]];
    for (const [type, v] of cases) {
      const { ctx } = comp({ genre: 'pop', rK: [0], parts: ['chords'], form: [{ type, bars: 2 }] });
      const hits = hitsOf(notesOf(ctx, 'chords')).filter((h) => h.t < 1920);
      if (v === null) assert.equal(hits.length, 4, type);
      else assert.deepEqual(hits.map((h) => [h.t, h.d, h.v[0]]), [[0, 1908, v]], type);
    }
  });

  it('fades an outro to 0.475 of the velocity in the last of eight bars', () => {
    const { ctx } = comp({ genre: 'pop', rK: [0], parts: ['chords'], form: [{ type: 'outro', bars: 8 }] });
    assert.deepEqual(hitsOf(notesOf(ctx, 'chords')).map((h) => h.v[0]), [75, 69, 63, 57, 52, 46, 40, 34]);
  });

  it('rolls country chord hits upward 14 ticks a note', () => {
    const { ctx } = comp({ genre: 'country', rK: [0.75], parts: ['chords'], chords: 'V7' });
    const first = notesOf(ctx, 'chords').slice(0, 4);
    assert.deepEqual(first.map((n) => n.t), [0, 14, 28, 42]);
    assert.deepEqual(first.map((n) => n.n), voice(0, 'V7', 52, 79, null, false));
  });

  it('swings hits on odd steps', () => {
    // stab rhythm 2: (0,3) (7,2) (10,2) (14,2)
    const { ctx } = comp({ genre: 'hiphop', swing: 58, rK: [0.6], parts: ['chords'] });
    assert.deepEqual(hitsOf(notesOf(ctx, 'chords')).map((h) => h.t), [0, 7 * 120 + 19, 1200, 1680]);
  });

  it('leads the main voicing through chords that are not heard', () => {
    const form = [{ type: 'intro', bars: 1 }, { type: 'breakdown', bars: 1 }, { type: 'verse', bars: 1 }];
    const chords = (b) => ['I', 'IV', 'V'][b];
    const withChords = comp({ genre: 'pop', parts: ['chords'], form, chords });
    const v = voice(0, 'V', 52, 79, voice(0, 'IV', 52, 79, voice(0, 'I', 52, 79, null, false), false), false);
    assert.deepEqual(notesOf(withChords.ctx, 'chords').filter((n) => n.t === 2 * 1920).map((n) => n.n), v);
  });
});

describe('writeComping: keys, pad and arpeggio', () => {
  it('plays a keys pattern per chord, then the left-hand root when no bass part is asked for', () => {
    const { ctx, rK } = comp({ genre: 'pop', rK: [0, 0], parts: ['keys'] });
    const hits = hitsOf(notesOf(ctx, 'keys'));
    assert.deepEqual(hits.map((h) => [h.t / 120, h.d, h.v[0]]), [[0, 220, 69], [3, 100, 61], [6, 220, 61], [10, 220, 61], [14, 220, 61]]);
    assert.deepEqual(hits[1].n, [64, 67, 72]);
    assert.deepEqual(hits[0].n, [64, 67, 72, 48]);
    assert.deepEqual(notesOf(ctx, 'keys').at(-1), { t: 0, d: 940, n: 48, v: 63 });
    assert.equal(rK.used(), 2);
    const withBass = comp({ genre: 'pop', rK: [0, 0], parts: ['keys', 'bass'] });
    assert.deepEqual(notesOf(withBass.ctx, 'keys'), notesOf(ctx, 'keys').slice(0, -1));
  });

  it('keeps keys hits inside their chord and shortens the left hand to half a bar at most', () => {
    const chords = [{ sym: 'I', at: 0, len: 8 }, { sym: 'IV', at: 8, len: 8 }];
    const { ctx, rK } = comp({ genre: 'pop', rK: [0, 0.5, 0.9], parts: ['keys'], chords });
    const notes = notesOf(ctx, 'keys');
    const roots = notes.filter((n) => n.n < 55);
    assert.deepEqual(roots, [{ t: 0, d: 940, n: 48, v: 63 }, { t: 960, d: 940, n: 53, v: 63 }]);
    assert.deepEqual([...new Set(notes.filter((n) => n.n >= 55).map((n) => n.t / 120))], [2, 6, 8, 14]);
    assert.equal(rK.used(), 3);
  });

  it('holds an open pad voicing per chord, led only from chords the pad plays, louder in choruses and drops', () => {
    const form = [{ type: 'intro', bars: 1 }, { type: 'verse', bars: 1 }, { type: 'chorus', bars: 1 }];
    const { ctx } = comp({ genre: 'pop', parts: ['pad'], form, chords: (b) => ['I', 'IV', 'V'][b] });
    const hits = hitsOf(notesOf(ctx, 'pad'));
    const first = voice(0, 'I', 48, 84, null, true);
    assert.deepEqual(hits.map((h) => [h.t, h.d, h.v[0]]), [[0, 1912, 55], [3840, 1912, 62]]);
    assert.deepEqual(hits[0].n, first);
    assert.deepEqual(hits[1].n, voice(0, 'V', 48, 84, first, true));
  });

  it('arpeggiates in eighths or sixteenths by tempo and half time', () => {
    // genre, bpm, spacing in steps
    const cases = [['pop', 99, 2], ['pop', 100, 1], ['trap', 140, 2], ['trap', 135, 1], ['rnb', 90, 2], ['rnb', 96, 1], ['rnb', 136, 2]];
    for (const [genre, bpm, every] of cases) {
      const { ctx } = comp({ genre, bpm, parts: ['arp'], form: [{ type: 'chorus', bars: 1 }] });
      const notes = notesOf(ctx, 'arp');
      assert.equal(notes.length, 16 / every, `${genre} ${bpm}`);
      assert.equal(notes[0].d, every * 120 - 20);
    }
  });

  it('walks the arpeggio order over the voicing, jumping an octave only in the middle of every eight notes', () => {
    // order [0,1,2,3] over the three notes 67 72 76; draws for k = 3..6 only, the second one jumps
    const rA = scriptedStream([0, 0.9, 0.29, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9]);
    const { ctx } = comp({ genre: 'pop', bpm: 120, parts: ['arp'], rA, form: [{ type: 'chorus', bars: 1 }] });
    const notes = notesOf(ctx, 'arp');
    assert.deepEqual(notes.slice(0, 8).map((n) => n.n), [67, 72, 76, 67, 79, 72, 76, 67]);
    assert.equal(rA.used(), 9);
    assert.deepEqual(notes.slice(0, 4).map((n) => n.v), [77, 61, 61, 61]);
  });

  it('grows the arpeggio through a build section', () => {
    const { ctx } = comp({ genre: 'house', parts: ['arp'], form: [{ type: 'build', bars: 4 }] });
    const downbeats = notesOf(ctx, 'arp').filter((n) => n.t % 1920 === 0).map((n) => n.v);
    assert.deepEqual(downbeats, [0.6, 0.725, 0.85, 0.975].map((g) => Math.round(80 * g - 3)));
  });
});

describe('comping in a song', () => {
  const base = { genre: 'rnb', key: 2, structure: 'full', adventure: 0.8, humanize: 0 };
  const parts = (roles) => roles.map((role) => ({ id: role, role }));
  const notesByRole = (s) => Object.fromEntries(s.parts.map((p) => [p.role, p.notes]));

  it('writes the same keys, pad and arpeggio with or without the chords part', () => {
    const without = notesByRole(generate({ ...base, tracks: parts(['keys', 'pad', 'arp', 'bass']) }));
    const withChords = notesByRole(generate({ ...base, tracks: parts(['chords', 'keys', 'pad', 'arp', 'bass']) }));
    for (const role of ['keys', 'pad', 'arp', 'bass']) assert.deepEqual(withChords[role], without[role], role);
  });

  it('gives the keys left-hand roots exactly when no bass part is asked for', () => {
    const alone = notesByRole(generate({ ...base, tracks: parts(['keys']) })).keys;
    const withBass = notesByRole(generate({ ...base, tracks: parts(['keys', 'bass']) })).keys;
    const handNotes = alone.filter((n) => !withBass.some((m) => m.t === n.t && m.n === n.n && m.d === n.d));
    assert.ok(handNotes.length > 0);
    assert.ok(handNotes.every((n) => n.n >= 43 && n.n <= 54));
    assert.equal(alone.length, withBass.length + handNotes.length);
  });

  it('puts the comp name and rhythm index into the signature', () => {
    const s = generate({ genre: 'afrobeats', key: 0, seeds: { chords: 321 }, tracks: parts(['chords']) });
    assert.equal(s.sig[8], 'comp:afro' + Math.floor(rng(321)() * 4));
  });
});
