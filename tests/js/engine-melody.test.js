'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts } = require('./helpers/load-scripts');
const { scriptedStream, constantStream } = require('./helpers/scripted-stream');

loadScripts('app/app/engine.js');
const { generate, SCALES } = Engine;
const {
  rng, readOptions, sectionsOf, lastPeak, on, scaleFor, stepIn, nearestIn, melodyDensity, makeMotif, addOddity,
  vary, cadence, phraseOf, melodyAnchor, melodyPitch, melodyNote, lastChorusDoubles, melodyPhase
} = Engine._internal;

const C_MAJOR = SCALES.major;

function deepFreeze(o) {
  Object.values(o).forEach((v) => { if (v && typeof v === 'object') deepFreeze(v); });
  return Object.freeze(o);
}

// Draws from a script, then the same value forever.
function scriptThen(draws, rest) {
  return scriptedStream([...draws, ...Array(200).fill(rest)]);
}

function motifOf(steps, offsets, extra = {}) {
  return {
    tag: '7wave',
    notes: steps.map((s, i) => ({ s, len: extra.len ? extra.len[i] : 2, o: offsets[i], strong: s % 8 === 0 }))
  };
}

// A song frame with a given form and chord loop, ready for the melody phase.
function phaseCtx(opts, formText, loop) {
  const ctx = readOptions({ genre: 'pop', key: 0, tracks: [], ...opts });
  ctx.form = formText.split(', ').map((e) => ({ type: e.split(' ')[0], bars: Number(e.split(' ')[1]) }));
  ctx.sections = sectionsOf(ctx.form);
  ctx.lastChorus = lastPeak(ctx.sections);
  const total = ctx.form.reduce((sum, e) => sum + e.bars, 0);
  ctx.barChord = Array.from({ length: total }, (_, i) => [{ sym: loop[i % loop.length], at: 0, len: 16 }]);
  return ctx;
}

// Replays the song-level melody draws: the four motifs, the oddity and the lift.
function replayMotifs(seed, adv, density) {
  const r = rng(seed);
  const verse = makeMotif(r, 'verse', adv, density);
  const chorus = makeMotif(r, 'chorus', adv, density);
  addOddity(r, chorus);
  makeMotif(r, 'pre', adv, density);
  makeMotif(r, 'bridge', adv, density * 0.8);
  return { verse, chorus, lift: 3 + Math.floor(r() * 3) };
}

describe('scaleFor', () => {
  it('bends the key scale to the chord, replacing the first neighbour in degree order', () => {
    const cases = [
      [0, 'major', 'I', [0, 2, 4, 5, 7, 9, 11]],
      // the flat two pushes the tonic out of a minor key
      [0, 'minor', 'bII', [1, 2, 3, 5, 7, 8, 10]],
      // in A major the C replaces B (degree 2) before C# (degree 3), the G replaces F#
      [9, 'major', 'bIII', [0, 1, 2, 4, 7, 8, 9]],
      // the flat nine takes the place of G, which comes before A in the scale
      [0, 'major', 'V7b9', [0, 2, 4, 5, 8, 9, 11]]
    ];
    for (const [key, mode, sym, want] of cases) assert.deepEqual(scaleFor(key, mode, sym), want, `${key} ${mode} ${sym}`);
  });
});

describe('stepIn and nearestIn', () => {
  it('steps to the next scale note in either direction', () => {
    const cases = [[60, 1, 62], [60, -1, 59], [65, -1, 64], [59, 1, 60], [61, 1, 62]];
    for (const [n, dir, want] of cases) assert.equal(stepIn(n, dir, C_MAJOR), want, `${n} ${dir}`);
  });

  it('finds the nearest note of a pitch class set, the higher one on a tie', () => {
    const cases = [[60, [0], 60], [61, [0, 2], 62], [57, [3], 63], [57, [4], 52], [62, [0, 4, 7], 64]];
    for (const [n, pcs, want] of cases) assert.equal(nearestIn(n, pcs), want, `${n} ${pcs}`);
  });
});

describe('melodyAnchor', () => {
  it('takes the tonic nearest centre - 3 for every section centre', () => {
    // centres: verse 67, pre-chorus 68, chorus 67 + lift (70, 71, 72), bridge 69
    const centres = [67, 68, 70, 71, 72, 69];
    const cases = {
      0: [60, 60, 72, 72, 72, 72],
      1: [61, 61, 73, 73, 73, 61],
      2: [62, 62, 62, 74, 74, 62],
      6: [66, 66, 66, 66, 66, 66],
      9: [69, 69, 69, 69, 69, 69],
      11: [59, 71, 71, 71, 71, 71]
    };
    for (const [key, want] of Object.entries(cases)) {
      assert.deepEqual(centres.map((c) => melodyAnchor(Number(key), c)), want, `key ${key}`);
    }
  });
});

describe('melodyDensity', () => {
  const VERSE0 = [0, 2, 4, 6, 10, 12, 16, 18, 20, 24, 26];
  const THIN = [0, 4, 12, 16, 20, 24];
  const FILLED = [0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 16, 17, 18, 19, 20, 21, 24, 25, 26, 27];

  it('thins only a chill song below the default adventure and fills only a hype song above it', () => {
    // vibe density, adventure, onsets of verse rhythm 0 when every draw is 0
    const cases = [
      [0.8, 0.5, VERSE0], [0.8, 0.49, THIN],
      [0.95, 0.5, VERSE0], [0.95, 0, THIN], [0.95, 1, VERSE0],
      [1.2, 0.5, VERSE0], [1.2, 0.51, FILLED]
    ];
    for (const [dens, adv, want] of cases) {
      const motif = makeMotif(constantStream(0), 'verse', adv, melodyDensity(dens, adv));
      assert.deepEqual(motif.notes.map((n) => n.s), want, `density ${dens} adventure ${adv}`);
    }
  });

  it('keeps the density within 0.3 and 0.9', () => {
    assert.equal(melodyDensity(0.8, 0), (0.55 - 0.1) * 0.85);
    assert.equal(melodyDensity(3, 1), 0.9);
    assert.equal(melodyDensity(-2, 0), 0.3);
  });

  it('never fills a bridge', () => {
    assert.deepEqual(makeMotif(constantStream(0), 'bridge', 0.5, 0.9).notes.map((n) => n.s), [0, 8, 12, 16, 24]);
  });
});

describe('makeMotif', () => {
  it('builds a falling bridge motif, stepping back after the opening leap', () => {
    const r = scriptedStream([0.1, 0.5, 0.5, 0.9, 0.5, 0.6, 0.1, 0.9, 0.5, 0.1, 0.7, 0.2, 0.9, 0.99, 0.3, 0, 0.5]);
    const motif = makeMotif(r, 'bridge', 0.5, 0.5);
    assert.equal(motif.tag, '0fall');
    assert.deepEqual(motif.notes, [
      { s: 0, len: 8, o: 5, strong: true },
      { s: 8, len: 3, o: 4, strong: true },
      { s: 12, len: 4, o: 4, strong: false },
      { s: 16, len: 7, o: 4, strong: true },
      { s: 24, len: 8, o: 3, strong: true }
    ]);
    assert.equal(r.used(), 17);
  });

  it('follows the arch of a chorus up to its peak and down again', () => {
    const notes = [0.5, 0, ...Array(7).fill([0.5, 0, 0.5]).flat()];
    const r = scriptedStream([0.25, 0.1, 0, 0, ...notes]);
    const motif = makeMotif(r, 'chorus', 0.5, 0.5);
    assert.equal(motif.tag, '2arch');
    assert.deepEqual(motif.notes.map((n) => n.o), [0, 1, 2, 3, 3, 2, 1, 0]);
    assert.deepEqual(motif.notes.map((n) => n.len), [2, 2, 4, 8, 2, 2, 4, 8]);
    assert.deepEqual(motif.notes.map((n) => n.strong), [true, false, false, true, true, false, false, true]);
    assert.equal(r.used(), 27);
  });

  it('lets a pre-chorus climb with no shape, peak or height draw', () => {
    const r = constantStream(0.5);
    const motif = makeMotif(r, 'pre', 0.5, 0.5);
    assert.equal(motif.tag, '2climb');
    assert.deepEqual(motif.notes.map((n) => n.s), [0, 6, 8, 14, 16, 22, 24, 28]);
    assert.deepEqual(motif.notes.map((n) => n.o), [2, 1, 1, 2, 2, 3, 3, 4]);
    assert.deepEqual(motif.notes.map((n) => n.len), [6, 2, 6, 2, 6, 2, 4, 4]);
    assert.equal(r.used(), 24);
  });

  it('rounds a wave target of 1.4999999999999998 down to 1', () => {
    // verse rhythm 1 (10 onsets), wave, height 3; the second note jumps to target - 2
    const r = scriptThen([0.15, 0.9, 0.5, 0.6, 0.5, 0, 0.5, 0.99, 0], 0.5);
    const motif = makeMotif(r, 'verse', 0.5, 0.5);
    assert.equal(motif.tag, '1wave');
    assert.equal(motif.notes.length, 10);
    assert.equal(motif.notes[1].o, -1);
  });

  it('keeps offsets within -2 and 7', () => {
    for (let seed = 0; seed < 200; seed++) {
      const r = rng(seed);
      for (const kind of ['verse', 'chorus', 'pre', 'bridge']) {
        for (const n of makeMotif(r, kind, 1, 0.7).notes) assert.ok(n.o >= -2 && n.o <= 7, `seed ${seed} ${kind}`);
      }
    }
  });
});

describe('addOddity', () => {
  const base = deepFreeze(motifOf([0, 4, 8, 12, 16], [0, 1, 4, 3, 2]));

  it('leaps up from the note before and steps back after it', () => {
    const cases = [
      [[0.1, 0.5, 0.9], [0, 1, 6, 5, 2], 2],
      // capped at 7
      [[0.1, 0.9, 0.9], [0, 1, 4, 7, 6], 3]
    ];
    for (const [draws, offsets, odd] of cases) {
      const r = scriptedStream(draws);
      const out = addOddity(r, base);
      assert.deepEqual(out.notes.map((n) => n.o), offsets);
      assert.deepEqual(out.notes.map((n, i) => (n.odd ? i : -1)).filter((i) => i >= 0), [odd]);
      assert.equal(r.used(), 3);
      assert.equal(out.tag, '7wave');
    }
  });

  it('repeats the first cell in the second bar', () => {
    const motif = deepFreeze(motifOf([0, 3, 6, 8, 12, 16, 19, 22, 24], [0, 1, 2, 3, 4, 5, 6, 7, 1]));
    const out = addOddity(scriptedStream([0.5]), motif);
    assert.deepEqual(out.notes.map((n) => n.s), [0, 3, 6, 8, 12, 16, 19, 22, 24]);
    assert.deepEqual(out.notes.map((n) => n.o), [0, 1, 2, 3, 4, 0, 1, 2, 1]);
    assert.ok(out.notes.every((n) => !n.odd));
  });

  it('holds the first highest note for at least six steps', () => {
    const motif = deepFreeze(motifOf([0, 4, 8, 12, 16], [0, 1, 4, 3, 4], { len: [2, 2, 2, 2, 2] }));
    const out = addOddity(scriptedStream([0.9]), motif);
    assert.deepEqual(out.notes.map((n) => n.len), [2, 2, 6, 2, 2]);
    assert.deepEqual(out.notes.map((n) => Boolean(n.odd)), [false, false, true, false, false]);
    const long = deepFreeze(motifOf([0, 8], [7, 0], { len: [8, 2] }));
    assert.equal(addOddity(scriptedStream([0.9]), long).notes[0].len, 8);
  });
});

describe('vary', () => {
  it('moves some offsets by one, unclamped, and leaves the motif alone', () => {
    const motif = deepFreeze(motifOf([0, 4, 8], [7, 0, -2]));
    const r = scriptedStream([0.1, 0.9, 0.3, 0.2, 0]);
    assert.deepEqual(vary(r, motif, 0.25).notes.map((n) => n.o), [8, 0, -3]);
    assert.equal(r.used(), 5);
  });
});

describe('cadence', () => {
  it('ends on the root or the nearer third and holds toward the phrase end', () => {
    // last note offset, step, length, toward the root -> offset, length
    const cases = [
      [2, 28, 3, false, 0, 4],
      [3, 24, 2, false, 4, 8],
      [7, 30, 1, false, 4, 2],
      [-1, 20, 3, false, 0, 8],
      [5, 12, 2, false, 4, 8],
      [3, 24, 8, true, 0, 8]
    ];
    for (const [o, s, len, toRoot, wantO, wantLen] of cases) {
      const motif = deepFreeze({ tag: 't', notes: [{ s: 0, len: 2, o: 5, strong: true }, { s, len, o, strong: s % 8 === 0 }] });
      const out = cadence(motif, toRoot);
      assert.deepEqual(out.notes[0], motif.notes[0]);
      assert.deepEqual([out.notes[1].o, out.notes[1].len, out.notes[1].cad], [wantO, wantLen, true], `${o} at ${s}`);
    }
  });
});

describe('phraseOf', () => {
  const motif = deepFreeze(motifOf([0, 4, 8, 28], [0, 2, 4, 3]));

  it('plays the motif itself in the first and third phrase', () => {
    for (const number of [0, 2]) assert.equal(phraseOf(scriptedStream([]), motif, number, true), motif);
  });

  it('varies the second phrase with one draw per unchanged note', () => {
    const r = constantStream(0.9);
    assert.deepEqual(phraseOf(r, motif, 1, false).notes, motif.notes);
    assert.equal(r.used(), 4);
  });

  it('ends the fourth phrase on the tonic, a verse after one more draw whatever it gives', () => {
    for (const [isVerse, extra, draws] of [[false, [], 4], [true, [0.1], 5], [true, [0.9], 5]]) {
      const r = scriptedStream([0.9, 0.9, 0.9, 0.9, ...extra]);
      const last = phraseOf(r, motif, 3, isVerse).notes[3];
      assert.deepEqual([last.o, last.len, last.cad], [0, 4, true]);
      assert.equal(r.used(), draws);
    }
  });
});

describe('melodyPitch', () => {
  function pitch(key, mode, sym, note, step, draws, blues = false) {
    const r = scriptedStream(draws);
    const p = melodyPitch({ key, mode }, r, note, step, sym, melodyAnchor(key, 67), blues);
    return [p, r.used()];
  }
  const weak = (o, len = 1) => ({ o, len, strong: false });
  const strong = (o) => ({ o, len: 1, strong: true });

  it('walks scale steps from the anchor and up out of a bent-away tonic', () => {
    assert.deepEqual(pitch(0, 'major', 'I', weak(2), 1, []), [64, 0]);
    assert.deepEqual(pitch(0, 'major', 'I', weak(-2), 1, []), [57, 0]);
    assert.deepEqual(pitch(0, 'minor', 'bII', weak(0), 1, []), [61, 0]);
  });

  it('pulls strong notes to a chord tone, preferring a close root or fifth', () => {
    assert.deepEqual(pitch(0, 'major', 'I', strong(3), 0, [0.5, 0.5]), [67, 2]);
    assert.deepEqual(pitch(0, 'major', 'I', strong(3), 0, [0.5, 0.8]), [64, 2]);
    // root and fifth three semitones away: the triad tone, without a second draw
    assert.deepEqual(pitch(0, 'major', 'I', strong(2), 0, [0.5]), [64, 1]);
  });

  it('bends the third and seventh of a band song in major now and then', () => {
    assert.deepEqual(pitch(0, 'major', 'I', weak(2), 2, [0.1], true), [63, 1]);
    assert.deepEqual(pitch(0, 'major', 'I', weak(2), 2, [0.5], true), [64, 1]);
    assert.deepEqual(pitch(0, 'major', 'I', weak(6), 1, [0.1], true), [70, 1]);
    assert.deepEqual(pitch(0, 'major', 'I', weak(2), 2, [], false), [64, 0]);
  });

  it('moves a clashing note on the beat or held long to the triad', () => {
    const cases = [
      // a semitone above the third
      [weak(3), 4, [], 64],
      [weak(3, 3), 1, [], 64],
      [weak(3, 2), 1, [], 65],
      // strong F without the chord-tone pull
      [strong(3), 0, [0.9], 64]
    ];
    for (const [note, step, draws, want] of cases) assert.equal(pitch(0, 'major', 'I', note, step, draws)[0], want);
    // a blue B flat over iii is a tritone above its root
    assert.equal(pitch(0, 'major', 'iii', weak(6), 4, [0.1], true)[0], 71);
  });

  it('folds notes back into the anchor - 7 .. anchor + 14 range', () => {
    assert.equal(pitch(0, 'major', 'I', weak(9), 1, [])[0], 64);
    assert.equal(pitch(0, 'major', 'I', weak(-5), 1, [])[0], 64);
  });
});

describe('melodyNote', () => {
  const ctx = readOptions({ genre: 'pop', key: 0, swing: 60, tracks: [] });
  ctx.barChord = Array.from({ length: 16 }, () => [{ sym: 'I', at: 0, len: 16 }]);
  const sec = { type: 'verse', start: 8, bars: 8, n: 2 };

  // A phrase-ending note as the cadence makes it from a short motif note.
  const cad = (s, strong) => cadence({ tag: 't', notes: [{ s, len: 2, o: 2, strong }] }, true).notes[0];

  it('places the note in its bar with swing, length and velocity', () => {
    // motif note -> t, d, v, bar
    const cases = [
      [{ s: 19, len: 4, o: 0, strong: false }, 11 * 1920 + 3 * 120 + 24, 462, 83, 11],
      [{ s: 14, len: 6, o: 0, strong: false, odd: true }, 10 * 1920 + 14 * 120, 222, 89, 10],
      [{ s: 16, len: 2, o: 0, strong: true, odd: true }, 11 * 1920, 222, 103, 11],
      [cad(28, false), 11 * 1920 + 12 * 120, 462, 83, 11],
      [cad(24, true), 11 * 1920 + 8 * 120, 942, 97, 11],
      // a cadence note may ring over the bar line
      [cad(12, false), 10 * 1920 + 12 * 120, 942, 83, 10]
    ];
    for (const [note, t, d, v, bar] of cases) {
      assert.deepEqual(melodyNote(ctx, constantStream(0.9), sec, 2, note, 60, false), { t, d, n: 60, v, type: 'verse', bar }, `s ${note.s}`);
    }
  });
});

describe('lastChorusDoubles', () => {
  const ctx = { sections: sectionsOf([{ type: 'verse', bars: 8 }, { type: 'chorus', bars: 8 }]), lastChorus: 1 };

  it('doubles the last chorus an octave up, 30 softer, up to note 91', () => {
    const notes = [
      { t: 0, d: 222, n: 60, v: 97, type: 'verse', bar: 0 },
      { t: 8 * 1920, d: 462, n: 79, v: 97, type: 'chorus', bar: 8 },
      { t: 15 * 1920, d: 222, n: 80, v: 83, type: 'chorus', bar: 15 },
      { t: 15 * 1920 + 240, d: 102, n: 70, v: 20, type: 'chorus', bar: 15 }
    ];
    assert.deepEqual(lastChorusDoubles(ctx, notes), [
      { t: 8 * 1920, d: 462, n: 91, v: 67, type: 'chorus', bar: 8, double: true },
      { t: 15 * 1920 + 240, d: 102, n: 82, v: 1, type: 'chorus', bar: 15, double: true }
    ]);
  });

  it('doubles nothing without a chorus or drop', () => {
    assert.deepEqual(lastChorusDoubles({ sections: ctx.sections, lastChorus: -1 }, [{ n: 60, v: 90, bar: 8 }]), []);
  });
});

describe('melodyPhase', () => {
  const FORM = 'intro 4, verse 8, pre 4, chorus 8, verse 8, pre 4, chorus 8, bridge 8, chorus 8, outro 4';
  const CENTRES = { verse: 67, pre: 68, bridge: 69 };

  it('keeps every note of a section around the anchor of its centre', () => {
    for (let key = 0; key < 12; key++) {
      for (const seed of [1, 2, 3]) {
        const ctx = phaseCtx({ key, seeds: { melody: seed } }, FORM, ['I', 'V', 'vi', 'IV']);
        melodyPhase(ctx);
        const { lift } = replayMotifs(seed, ctx.adv, melodyDensity(ctx.density, ctx.adv));
        for (const m of ctx.melody.filter((x) => !x.double)) {
          const anchor = melodyAnchor(key, m.type === 'chorus' ? 67 + lift : CENTRES[m.type]);
          assert.ok(m.n >= anchor - 7 && m.n <= anchor + 14, `key ${key} seed ${seed} ${m.type} ${m.n}`);
        }
      }
    }
  });

  it('writes melody only where it plays, each note tagged with its section and bar', () => {
    const ctx = phaseCtx({ genre: 'house', seeds: { melody: 9 } }, 'intro 8, verse 8, build 4, drop 8, breakdown 8, drop 8, outro 4', ['i', 'bVI']);
    melodyPhase(ctx);
    const typeAt = (bar) => ctx.sections.find((s) => bar >= s.start && bar < s.start + s.bars);
    for (const m of ctx.melody) {
      const sec = typeAt(m.bar);
      assert.equal(m.type, sec.type);
      assert.ok(on(sec, 'melody', false));
      assert.ok(m.t >= m.bar * 1920 && m.t < (m.bar + 1) * 1920);
    }
    assert.deepEqual([...new Set(ctx.melody.map((m) => m.type))], ['verse', 'drop', 'breakdown']);
  });

  it('appends the last chorus doubles after every other note', () => {
    const ctx = phaseCtx({ seeds: { melody: 4 } }, FORM, ['I', 'V', 'vi', 'IV']);
    melodyPhase(ctx);
    const last = ctx.sections[ctx.lastChorus];
    const plain = ctx.melody.filter((m) => !m.double);
    const doubled = plain.filter((m) => m.bar >= last.start && m.n <= 79);
    assert.ok(doubled.length > 0);
    assert.deepEqual(ctx.melody.slice(plain.length), doubled.map((m) => ({ ...m, n: m.n + 12, v: m.v - 30, double: true })));
  });

  it('gives a melody track the notes in melody order, and no list without one', () => {
    const withPart = phaseCtx({ seeds: { melody: 4 }, tracks: [{ id: 'm', role: 'melody' }] }, FORM, ['I', 'V', 'vi', 'IV']);
    melodyPhase(withPart);
    assert.deepEqual(withPart.lists.get('melody'), withPart.melody.map(({ t, d, n, v }) => ({ t, d, n, v })));
    const without = phaseCtx({ seeds: { melody: 4 } }, FORM, ['I', 'V', 'vi', 'IV']);
    melodyPhase(without);
    assert.equal(without.lists.has('melody'), false);
    assert.deepEqual(without.melody, withPart.melody);
  });
});

describe('generate with a melody', () => {
  const TRACKS = [{ id: 'chords', role: 'chords' }, { id: 'melody', role: 'melody' }, { id: 'counter', role: 'counter' }];
  // A song whose chorus motif leaves gaps for the counter-melody to answer in.
  const seeds = { song: 4, chords: 5, drums: 9, bass: 10, melody: 13 };
  const make = (extra = {}, tracks = TRACKS) =>
    generate({ genre: 'trap', key: 4, structure: 'full', adventure: 0, tracks, seeds: { ...seeds, ...extra } });
  const part = (song, role) => song.parts.find((p) => p.role === role).notes;
  const token = (song, prefix) => song.sig.find((t) => t.startsWith(prefix + ':'));

  it('puts the verse and chorus motif tags, the chorus before its oddity, into the signature', () => {
    for (let seed = 0; seed < 20; seed++) {
      const s = generate({ genre: 'pop', key: 0, tracks: [{ id: 'c', role: 'chords' }], seeds: { melody: seed } });
      const ctx = readOptions({ genre: 'pop', key: 0, tracks: [] });
      const { verse, chorus } = replayMotifs(seed, ctx.adv, melodyDensity(ctx.density, ctx.adv));
      assert.deepEqual([token(s, 'melV'), token(s, 'melC')], ['melV:' + verse.tag, 'melC:' + chorus.tag]);
      assert.match(chorus.tag, /^\d(arch|fall|climb|wave)$/);
    }
  });

  it('changes only the melody, the counter-melody and the melody tokens with the melody seed', () => {
    const plain = make();
    const moved = make({ melody: 12 });
    assert.notDeepEqual(part(moved, 'melody'), part(plain, 'melody'));
    assert.notDeepEqual(part(moved, 'counter'), part(plain, 'counter'));
    assert.deepEqual(part(moved, 'chords'), part(plain, 'chords'));
    const rest = (s) => ({ ...s, parts: s.parts.filter((p) => p.role === 'chords'), sig: null });
    assert.deepEqual(rest(moved), rest(plain));
    const changed = moved.sig.filter((t, i) => t !== plain.sig[i]).map((t) => t.split(':')[0]);
    assert.ok(changed.length > 0 && changed.every((p) => p === 'melV' || p === 'melC'), changed.join());
  });

  it('changes only the counter-melody with the counter seed', () => {
    const plain = make();
    const moved = make({ counter: 5 });
    assert.ok(part(plain, 'counter').some((n) => n.d === 224), 'the song has answers in melody gaps');
    assert.notDeepEqual(part(moved, 'counter'), part(plain, 'counter'));
    const rest = (s) => ({ ...s, parts: s.parts.filter((p) => p.role !== 'counter') });
    assert.deepEqual(rest(moved), rest(plain));
  });

  it('writes the same counter-melody with or without a melody track', () => {
    const both = make();
    const counterOnly = make({}, [{ id: 'counter', role: 'counter' }]);
    assert.deepEqual(part(counterOnly, 'counter'), part(both, 'counter'));
    assert.deepEqual(counterOnly.sig, both.sig);
  });
});
