'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');

const { loadScripts } = require('./helpers/load-scripts');

const { CZRoll } = loadScripts('app/app/engine.js', 'plugin/web/screen-roll.js');

// A view of rows 48..83, scrolled by (sl, st), 600 by 340 px.
function view(extra = {}) {
  return Object.assign({ hi: 83, lo: 48, sl: 0, st: 0, w: 600, h: 340 }, extra);
}

function note(t, d, n, v = 90) {
  return { t, d, n, v };
}

const TOTAL = 8 * 1920;

describe('noteName', () => {
  const cases = [[60, 'C4'], [61, 'C#4'], [70, 'Bb4'], [0, 'C-1'], [11, 'B-1'], [12, 'C0'], [127, 'G9']];
  for (const [n, name] of cases) {
    it(`names note ${n} ${name}`, () => assert.equal(CZRoll.noteName(n), name));
  }
});

describe('noteRange', () => {
  const cases = [
    ['notes from 60 to 64', [60, 64, 62], 48, 83],
    ['notes from 30 to 100', [30, 100], 12, 119],
    ['no notes', [], 48, 95],
    ['one note 0', [0], 0, 35],
    ['one note 127', [127], 84, 127],
    ['notes over the whole range', [0, 127], 0, 127],
    ['one note 60', [60], 48, 83],
  ];
  for (const [what, pitches, lo, hi] of cases) {
    it(`opens ${what} on rows ${lo} to ${hi}`, () => {
      const r = CZRoll.noteRange(pitches.map((n, i) => note(i * 120, 120, n)));
      assert.deepEqual([r.lo, r.hi], [lo, hi]);
    });
  }

  it('centres a part without notes on note 66', () => {
    assert.equal(CZRoll.noteRange([]).mean, 66);
  });

  it('takes the mean pitch of the notes', () => {
    assert.equal(CZRoll.noteRange([note(0, 120, 60), note(0, 120, 64), note(0, 120, 65)]).mean, 63);
  });

  it('reads a part of 200,000 notes, more than one call can take as arguments', () => {
    const notes = Array.from({ length: 200000 }, (_, i) => note(i * 120, 120, 40 + (i % 30)));
    const r = CZRoll.noteRange(notes);
    assert.deepEqual([r.lo, r.hi], [24, 83]);
  });
});

describe('centreScroll', () => {
  it('puts the mean pitch in the middle of the view, never above the top', () => {
    assert.equal(CZRoll.centreScroll(95, 66, 340), 29 * 14 - 170);
    assert.equal(CZRoll.centreScroll(83, 80, 340), 0);
  });
});

describe('rowOf and tickOf', () => {
  const cases = [
    // x, y, scroll left, scroll top, row, tick
    [44, 0, 0, 0, 83, 0],
    [54, 13.9, 0, 0, 83, 120],
    [54, 14, 0, 0, 82, 120],
    [44, 0, 160, 28, 81, 1920],
    [204, 339, 0, 0, 83 - 24, 1920],
    [0, 0, 0, 0, 83, -528],
  ];
  for (const [x, y, sl, st, row, tick] of cases) {
    it(`maps (${x}, ${y}) scrolled by (${sl}, ${st}) to row ${row} and tick ${tick}`, () => {
      const v = view({ sl, st });
      assert.equal(CZRoll.rowOf(y, v), row);
      assert.equal(CZRoll.tickOf(x, v), tick);
    });
  }
});

describe('noteRect', () => {
  it('places a note by its start and pitch, scrolled', () => {
    assert.deepEqual(CZRoll.noteRect(note(1920, 240, 80), view({ sl: 100, st: 14 })), { x: 104, y: 28, w: 20, h: 14 });
  });

  it('draws a very short note 4 px wide', () => {
    assert.equal(CZRoll.noteRect(note(0, 10, 60), view()).w, 4);
  });
});

describe('snap16', () => {
  const cases = [[0, 0], [59, 0], [60, 120], [179, 120], [180, 240], [-60, 0], [-61, -120]];
  for (const [t, want] of cases) {
    it(`snaps tick ${t} to ${want}`, () => assert.equal(CZRoll.snap16(t), want));
  }
});

describe('hitNote', () => {
  // A sixteenth at tick 0 (x 44..54) and a beat at tick 480 (x 84..124) on note 83 (y 0..14).
  const notes = [note(0, 120, 83), note(480, 480, 83)];
  const cases = [
    ['the middle of a note', 48, 7, { i: 0, edge: false }],
    ['its left end', 44, 7, { i: 0, edge: false }],
    ['the 4 px edge of a sixteenth', 50, 7, { i: 0, edge: true }],
    ['just left of that edge', 49.9, 7, { i: 0, edge: false }],
    ['its right end', 54, 7, { i: 0, edge: true }],
    ['just past its right end', 54.1, 7, null],
    ['the 7 px edge of a longer note', 117, 7, { i: 1, edge: true }],
    ['just left of that edge', 116.9, 7, { i: 1, edge: false }],
    ['its top row line', 100, 0, { i: 1, edge: false }],
    ['its bottom row line', 100, 14, null],
    ['empty space', 70, 7, null],
  ];
  for (const [what, x, y, want] of cases) {
    it(`finds ${JSON.stringify(want)} at ${what}`, () => assert.deepEqual(CZRoll.hitNote(notes, x, y, view()), want));
  }

  it('finds the note drawn last where two overlap', () => {
    assert.deepEqual(CZRoll.hitNote([note(0, 480, 83), note(0, 240, 83)], 50, 5, view()), { i: 1, edge: false });
  });

  it('gives the narrowest note a 1.6 px edge', () => {
    const tiny = [note(0, 10, 83)];
    assert.equal(CZRoll.hitNote(tiny, 46.3, 5, view()).edge, false);
    assert.equal(CZRoll.hitNote(tiny, 46.5, 5, view()).edge, true);
  });
});

describe('newNote', () => {
  const cases = [
    ['on the sixteenth left of the point', 59, 20, 240, note(120, 240, 82)],
    ['at the start when the point is on the line', 44, 0, 240, note(0, 240, 83)],
    ['in the last sixteenth, cut to the song', 44 + TOTAL / 12 - 1, 0, 480, note(TOTAL - 120, 120, 83)],
    ['a sixteenth before the end, cut to the song', 44 + (TOTAL - 240) / 12 + 1, 0, 480, note(TOTAL - 240, 240, 83)],
    ['past the song, in its last sixteenth', 44 + TOTAL / 12 + 50, 0, 240, note(TOTAL - 120, 120, 83)],
  ];
  for (const [what, x, y, lastLen, want] of cases) {
    it(`makes a note ${what}`, () => assert.deepEqual(CZRoll.newNote(x, y, view(), TOTAL, lastLen), want));
  }

  it('keeps the pitch inside 0..127', () => {
    assert.equal(CZRoll.newNote(50, 0, view({ hi: 140 }), TOTAL, 240).n, 127);
    assert.equal(CZRoll.newNote(50, 300, view({ hi: 5 }), TOTAL, 240).n, 0);
  });
});

describe('sizedLength', () => {
  const cases = [
    ['to the nearest sixteenth under the point', note(0, 120, 60), 44 + 470 / 12, 480],
    ['to one sixteenth when dragged left of its start', note(960, 480, 60), 44, 120],
    ['from an off-grid start to an end on the grid', note(30, 120, 60), 44 + 500 / 12, 450],
    ['to the song\'s end when dragged past it', note(TOTAL - 480, 120, 60), 44 + TOTAL / 12 + 200, 480],
    ['never past the song\'s end from its last sixteenth', note(TOTAL - 60, 60, 60), 44 + TOTAL / 12 + 200, 60],
    ['never past the song\'s end when dragged left there', note(TOTAL - 60, 60, 60), 44, 60],
  ];
  for (const [what, n, x, want] of cases) {
    it(`sizes a note ${what}`, () => assert.equal(CZRoll.sizedLength(n, x, view(), TOTAL), want));
  }
});

describe('movedTo', () => {
  const n = note(480, 240, 70);
  const cases = [
    // x, y, off -> t, n
    ['by the grab point, snapped', 44 + 1000 / 12, 7, 100, 960, 83],
    ['not before tick 0', 0, 7, 0, 0, 83],
    ['not past the song\'s end', 44 + TOTAL / 12 + 500, 7, 0, TOTAL - 240, 83],
    ['not above note 127', 60, -2000, 0, 240, 127],
    ['not below note 0', 60, 5000, 0, 240, 0],
  ];
  for (const [what, x, y, off, t, pitch] of cases) {
    it(`moves a note ${what}`, () => assert.deepEqual(CZRoll.movedTo(n, x, y, off, view(), TOTAL), { t, n: pitch }));
  }
});

describe('isClick', () => {
  const cases = [[2, 2, true], [-2, 2.9, true], [3, 0, false], [0, -3, false]];
  for (const [dx, dy, want] of cases) {
    it(`counts a move of (${dx}, ${dy}) px as ${want ? 'a click' : 'a drag'}`, () => {
      assert.equal(CZRoll.isClick(100, 100, 100 + dx, 100 + dy), want);
    });
  }
});

describe('sortNotes', () => {
  it('orders by start, then lower pitch first, keeping equal notes in order, as plain notes', () => {
    const a = Object.assign(note(0, 120, 60, 10), { extra: 1 });
    const sorted = CZRoll.sortNotes([note(480, 120, 50), note(0, 120, 64), a, note(0, 240, 60, 20)]);
    assert.deepEqual(sorted, [note(0, 120, 60, 10), note(0, 240, 60, 20), note(0, 120, 64), note(480, 120, 50)]);
    assert.notEqual(sorted[0], a);
  });
});

describe('infoText', () => {
  const cases = [
    [note(2160, 240, 62), 'D4 \u00b7 bar 2, beat 1.3 \u00b7 2 steps'],
    [note(0, 180, 60), 'C4 \u00b7 bar 1, beat 1 \u00b7 1.5 steps'],
    [note(420, 120, 60), 'C4 \u00b7 bar 1, beat 1.5 \u00b7 1 steps'],
    [note(479, 10, 60), 'C4 \u00b7 bar 1, beat 1.5 \u00b7 0.1 steps'],
    [note(59, 120, 60), 'C4 \u00b7 bar 1, beat 1 \u00b7 1 steps'],
    [note(60, 120, 60), 'C4 \u00b7 bar 1, beat 1.2 \u00b7 1 steps'],
    [note(1920 * 3 + 480 * 3, 1920, 127), 'G9 \u00b7 bar 4, beat 4 \u00b7 16 steps'],
  ];
  for (const [n, want] of cases) {
    it(`reads ${want}`, () => assert.equal(CZRoll.infoText(n), want));
  }
});

describe('visibleRows', () => {
  it('lists only rows inside the view, top row first', () => {
    const rows = CZRoll.visibleRows(view({ hi: 95, lo: 48, st: 20, h: 100 }));
    assert.deepEqual(rows.map((r) => r.n), [94, 93, 92, 91, 90, 89, 88, 87]);
    assert.deepEqual(rows[0], { n: 94, y: -6 });
  });
});

describe('gridLines', () => {
  it('lists the sixteenths inside the view with their kinds', () => {
    const lines = CZRoll.gridLines(view({ sl: 150, w: 44 + 60 }), TOTAL);
    assert.deepEqual(lines.map((l) => [l.t, l.x, l.kind]), [
      [1800, 44.5, 'step'], [1920, 54.5, 'bar'], [2040, 64.5, 'step'], [2160, 74.5, 'step'],
      [2280, 84.5, 'step'], [2400, 94.5, 'beat'], [2520, 104.5, 'step'], [2640, 114.5, 'step'],
    ]);
  });

  it('stops at the song\'s end and starts at its beginning', () => {
    const lines = CZRoll.gridLines(view({ w: 5000 }), TOTAL);
    assert.equal(lines[0].t, 0);
    assert.equal(lines[lines.length - 1].t, TOTAL);
  });

  it('draws a long song\'s grid only where the view is', () => {
    const long = 1024 * 1920;
    assert.equal(CZRoll.gridLines(view({ sl: 100000, w: 900 }), long).length, 87);
  });
});

describe('visibleRect', () => {
  // Scrolled 120 px (a bar is 160 px) to the right.
  const cases = [
    ['a note inside the view whole', note(1920, 240, 80), { x: 84, y: 42, w: 20, right: 104 }],
    ['a note under the gutter cut at the gutter', note(960, 1440, 80), { x: 44, y: 42, w: 80, right: 124 }],
    ['a note wholly under the gutter', note(0, 480, 80), null],
    ['a note right of the view', note(12000, 240, 80), null],
    ['a note above the view', note(1920, 240, 100), null],
    ['a note below the view', note(1920, 240, 20), null],
  ];
  for (const [what, n, want] of cases) {
    it(`gives ${what}`, () => assert.deepEqual(CZRoll.visibleRect(n, view({ sl: 120 })), want));
  }
});

describe('noteAlpha', () => {
  it('grows with velocity from 0.55 to fully opaque', () => {
    assert.equal(CZRoll.noteAlpha(0), 0.55);
    assert.equal(CZRoll.noteAlpha(127), 1);
  });
});
