'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts } = require('./helpers/load-scripts');
const { scriptedStream, constantStream } = require('./helpers/scripted-stream');

loadScripts('app/app/engine.js');
const { generate } = Engine;
const { readOptions, sectionsOf, on, busySteps, counterGaps, counterBar, lastChorusDoubles } = Engine._internal;

const BAR = 1920;

function stepsOf(busy) {
  return busy.map((b, s) => (b ? s : -1)).filter((s) => s >= 0);
}

// A melody note starting at step s of bar bb, lasting len steps.
function mel(bb, s, len, v = 97, swing = 0) {
  return { t: bb * BAR + s * 120 + swing, d: len * 120 - 18, n: 67, v, type: 'chorus', bar: bb };
}

// A frame for one bar of counter-melody: the bar's chord and the melody around it.
function barCtx(sym, melody, opts = {}) {
  const ctx = readOptions({ genre: 'pop', key: 0, tracks: [{ id: 'counter', role: 'counter' }], ...opts });
  ctx.barChord = Array.from({ length: 8 }, () => [{ sym, at: 0, len: 16 }]);
  ctx.melody = melody;
  return ctx;
}

describe('busySteps', () => {
  it('marks the steps a clearly heard melody note starting in the bar covers', () => {
    const cases = [
      [[mel(3, 0, 4)], [0, 1, 2, 3]],
      [[mel(3, 0, 4, 60)], []],
      [[mel(3, 14, 4)], [14, 15]],
      // swung by 60 ticks, a note on step 3 counts from step 4
      [[mel(3, 3, 2, 97, 60)], [4, 5]],
      [[mel(3, 15, 1, 97, 60)], []],
      // a note of the bar before that rings into this one
      [[{ ...mel(2, 12, 8), d: 942 }], []],
      [[mel(3, 0, 2), mel(3, 6, 3)], [0, 1, 6, 7, 8]]
    ];
    for (const [melody, want] of cases) assert.deepEqual(stepsOf(busySteps(melody, 3)), want, JSON.stringify(melody));
  });
});

describe('counterGaps', () => {
  it('keeps runs of four or more free steps', () => {
    const busyAt = (steps) => Array.from({ length: 16 }, (_, s) => steps.includes(s));
    const cases = [
      [[], [[0, 16]]],
      [[0, 4, 8, 12], []],
      [[0, 1, 2, 3, 9], [[4, 9], [10, 16]]],
      [[0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12], []],
      [[11], [[0, 11], [12, 16]]],
      [[12], [[0, 12]]],
      [[3], [[4, 16]]]
    ];
    for (const [busy, want] of cases) assert.deepEqual(counterGaps(busyAt(busy)), want, busy.join());
  });
});

describe('counterBar', () => {
  it('answers through a free bar with eight notes drifting through the bent scale', () => {
    const r = scriptedStream([0, 0.5, 0.9, 0, 0.5, 0.5, 0.5, 0.9, 0]);
    const notes = counterBar(barCtx('I', []), r, 3);
    assert.deepEqual(notes.map((n) => n.n), [64, 65, 64, 62, 64, 65, 67, 65]);
    assert.deepEqual(notes.map((n) => n.t), [0, 2, 4, 6, 8, 10, 12, 14].map((s) => 3 * BAR + s * 120));
    assert.ok(notes.every((n) => n.d === 224 && n.v === 69));
    assert.equal(r.used(), 9);
  });

  it('starts each answer from a chord tone near 62 to 67', () => {
    // first draw -> start note over the chord
    const cases = [[0, 'I', 64], [0.99, 'I', 67], [0.5, 'vi', 64], [0, 'IV', 60]];
    for (const [draw, sym, want] of cases) {
      assert.equal(counterBar(barCtx(sym, []), scriptedStream([draw, ...Array(8).fill(0.5)]), 0)[0].n, want, `${draw} ${sym}`);
    }
  });

  it('holds the chord third through a bar the melody leaves no long gap in', () => {
    const full = [mel(3, 0, 4), mel(3, 4, 4), mel(3, 8, 4), mel(3, 12, 4)];
    const shortRuns = [mel(3, 0, 1), mel(3, 4, 1), mel(3, 8, 1), mel(3, 12, 1)];
    // chord, melody, key, mode -> held note
    const cases = [
      ['I', full, 0, 'major', 52],
      ['vi', full, 0, 'major', 60],
      ['Isus4', shortRuns, 0, 'major', 53],
      // a tie at six semitones goes up
      ['i', shortRuns, 0, 'minor', 63],
      ['i', full, 9, 'minor', 60]
    ];
    for (const [sym, melody, key, mode, n] of cases) {
      const r = scriptedStream([]);
      const notes = counterBar(barCtx(sym, melody, { key, mode, swing: 60 }), r, 3);
      assert.deepEqual(notes, [{ t: 3 * BAR, d: 1890, n, v: 59 }], sym);
    }
  });

  it('swings every note of a gap that starts on an odd step', () => {
    const notes = counterBar(barCtx('I', [mel(3, 0, 1)], { swing: 60 }), constantStream(0.5), 3);
    assert.deepEqual(notes.map((n) => n.t - 3 * BAR), [1, 3, 5, 7, 9, 11, 13, 15].map((s) => s * 120 + 24));
  });

  it('lets the last note of an odd-length run reach into the busy step after it', () => {
    const notes = counterBar(barCtx('I', [mel(3, 0, 4), mel(3, 9, 7)]), constantStream(0.5), 3);
    assert.deepEqual(notes.map((n) => (n.t - 3 * BAR) / 120), [4, 6, 8]);
  });

  it('counts a last-chorus double as busy only when its velocity is above 60', () => {
    const sections = sectionsOf([{ type: 'chorus', bars: 8 }]);
    // vibe, motif velocity before the vibe (strong 100, weak 86, plus 6 for the oddity), busy
    const cases = [
      ['dark', 100, true], ['dark', 86, false],
      ['hype', 100, true], ['hype', 86, true],
      ['chill', 100, false], ['chill', 86, false], ['chill', 106, true]
    ];
    for (const [vibe, v, busy] of cases) {
      const ctx = { ...readOptions({ genre: 'pop', key: 0, vibe, tracks: [] }), sections, lastChorus: 0 };
      const doubles = lastChorusDoubles(ctx, [{ ...mel(2, 0, 4), n: 70, v: ctx.vel(v) }]);
      assert.equal(busySteps(doubles, 2)[0], busy, `${vibe} ${v}`);
    }
  });
});

describe('counterPhase', () => {
  const TRACKS = [{ id: 'chords', role: 'chords' }, { id: 'counter', role: 'counter' }];

  it('writes every bar where the counter-melody plays and nothing elsewhere', () => {
    for (const structure of ['short', 'full', 'loop']) {
      for (const genre of ['pop', 'house', 'afrobeats']) {
        // unhumanised: a held note on a bar's first tick may otherwise start a few ticks early
        const s = generate({ genre, key: 5, structure, tracks: TRACKS, seeds: { melody: 3 }, humanize: 0 });
        const notes = s.parts[1].notes;
        const playing = new Set();
        s.sections.filter((sec) => on(sec, 'counter', structure === 'loop')).forEach((sec) => {
          for (let b = sec.start; b < sec.start + sec.bars; b++) playing.add(b);
        });
        assert.deepEqual([...new Set(notes.map((n) => Math.floor(n.t / BAR)))].sort((a, b) => a - b), [...playing], `${genre} ${structure}`);
      }
    }
  });

  it('writes no counter list without a counter track', () => {
    const s = generate({ genre: 'pop', key: 5, tracks: [{ id: 'melody', role: 'melody' }] });
    assert.deepEqual(s.parts.map((p) => p.role), ['melody']);
  });
});
