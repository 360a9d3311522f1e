var CZRoll = (function () {
  'use strict';

  // The note editor's geometry and texts, kept apart from the canvas so they can be
  // checked on their own. Positions are CSS pixels; a view is the visible window of
  // the roll: {hi, lo} the rows shown, {sl, st} the scroll offsets, {w, h} its size.

  var GUT = 44;
  var ROWH = 14;
  var PXT = 1 / 12;
  var STEP = 120;
  var BEAT = 480;
  var BAR = 1920;
  var MIN_ROWS = 36;
  var NO_NOTES_MEAN = 66;
  var CLICK_SLOP = 3;
  var EDGE_MAX = 7;
  var EDGE_PART = 2.5;
  var MIN_WIDTH = 4;
  var NEW_VELOCITY = 90;
  var BLACK_KEYS = Object.freeze([1, 3, 6, 8, 10]);

  function clamp(v, lo, hi) {
    return Math.max(lo, Math.min(hi, v));
  }

  function noteName(n) {
    return Engine.NOTE_NAMES[n % 12] + (Math.floor(n / 12) - 1);
  }

  function isBlackKey(n) {
    return BLACK_KEYS.indexOf(n % 12) >= 0;
  }

  // The rows an editor opens with, and the mean pitch to centre on. One pass over the
  // notes, which can be thousands: never spread into Math.min.
  function noteRange(notes) {
    var low = Infinity;
    var high = -Infinity;
    var sum = 0;
    for (var i = 0; i < notes.length; i++) {
      var n = notes[i].n;
      if (n < low) low = n;
      if (n > high) high = n;
      sum += n;
    }
    var empty = notes.length === 0;
    var lo = empty ? 48 : low - 12;
    var hi = empty ? 84 : high + 12;
    lo = Math.max(0, Math.floor(lo / 12) * 12);
    hi = Math.min(127, Math.ceil((hi + 1) / 12) * 12 - 1);
    while (hi - lo < MIN_ROWS - 1 && !(lo === 0 && hi === 127)) {
      if (lo > 0) lo = Math.max(0, lo - 12);
      if (hi - lo < MIN_ROWS - 1 && hi < 127) hi = Math.min(127, hi + 12);
    }
    return { lo: lo, hi: hi, mean: empty ? NO_NOTES_MEAN : sum / notes.length };
  }

  // The scroll offset that puts the mean pitch in the middle of a view ch pixels high.
  function centreScroll(hi, mean, ch) {
    return Math.max(0, (hi - mean) * ROWH - ch / 2);
  }

  function rowOf(y, view) {
    return view.hi - Math.floor((y + view.st) / ROWH);
  }

  function tickOf(x, view) {
    return (x - GUT + view.sl) * 12;
  }

  function xOfTick(t, view) {
    return GUT + t / 12 - view.sl;
  }

  function rowTop(n, view) {
    return (view.hi - n) * ROWH - view.st;
  }

  function noteRect(note, view) {
    return { x: xOfTick(note.t, view), y: rowTop(note.n, view), w: Math.max(MIN_WIDTH, note.d / 12), h: ROWH };
  }

  // Nearest sixteenth, halves up.
  function snap16(t) {
    return Math.floor(t / STEP + 0.5) * STEP;
  }

  // The note under a point, the last drawn first, and whether the point is on its
  // right-hand edge (the resize handle); null for none.
  function hitNote(notes, x, y, view) {
    for (var i = notes.length - 1; i >= 0; i--) {
      var r = noteRect(notes[i], view);
      var right = r.x + r.w;
      if (x >= r.x && x <= right && y >= r.y && y < r.y + r.h) {
        return { i: i, edge: x >= right - Math.min(EDGE_MAX, r.w / EDGE_PART) };
      }
    }
    return null;
  }

  // A note made by a click: on the sixteenth at or left of the point, inside the song.
  function newNote(x, y, view, total, lastLen) {
    var t = Math.max(0, Math.min(total - STEP, Math.floor(tickOf(x, view) / STEP) * STEP));
    return { t: t, d: Math.min(lastLen, total - t), n: clamp(rowOf(y, view), 0, 127), v: NEW_VELOCITY };
  }

  // The length of a note whose right end is dragged to x: its end snaps to the grid,
  // at least a sixteenth after its start, and never past the song's end.
  function sizedLength(note, x, view, total) {
    var end = Math.min(total, Math.max(note.t + STEP, snap16(tickOf(x, view))));
    return end - note.t;
  }

  // Where a note dragged by the point `off` ticks into it lands: start on the grid,
  // inside the song, pitch inside 0..127.
  function movedTo(note, x, y, off, view, total) {
    return {
      t: Math.max(0, Math.min(total - note.d, snap16(tickOf(x, view) - off))),
      n: clamp(rowOf(y, view), 0, 127)
    };
  }

  // A press that has not left a box of 3 px around where it began is still a click.
  function isClick(x0, y0, x, y) {
    return Math.abs(x - x0) < CLICK_SLOP && Math.abs(y - y0) < CLICK_SLOP;
  }

  // The notes as stored: plain {t, d, n, v}, by start and then pitch (a stable sort).
  function sortNotes(notes) {
    return notes.map(function (x) { return { t: x.t, d: x.d, n: x.n, v: x.v }; })
      .sort(function (a, b) { return a.t - b.t || a.n - b.n; });
  }

  function infoText(note) {
    var bar = Math.floor(note.t / BAR) + 1;
    var beat = Math.floor((note.t % BAR) / BEAT) + 1;
    var step = Math.floor((note.t % BEAT) / STEP + 0.5) + 1;
    var steps = note.d % STEP === 0 ? String(note.d / STEP) : (note.d / STEP).toFixed(1);
    return noteName(note.n) + ' \u00b7 bar ' + bar + ', beat ' + beat + (step > 1 ? '.' + step : '') +
      ' \u00b7 ' + steps + ' steps';
  }

  // The rows with any part inside the view, top row first: {n, y}.
  function visibleRows(view) {
    var rows = [];
    for (var n = view.hi; n >= view.lo; n--) {
      var y = rowTop(n, view);
      if (y + ROWH > 0 && y < view.h) rows.push({ n: n, y: y });
    }
    return rows;
  }

  // The grid lines inside the view, one a sixteenth up to the song's end: {t, x, kind}
  // with kind "bar", "beat" or "step"; x sits on the pixel's middle.
  function gridLines(view, total) {
    var t0 = Math.max(0, Math.floor(tickOf(GUT, view) / STEP) * STEP);
    var t1 = Math.min(total, tickOf(view.w, view) + STEP);
    var lines = [];
    for (var t = t0; t <= t1; t += STEP) {
      var kind = t % BAR === 0 ? 'bar' : (t % BEAT === 0 ? 'beat' : 'step');
      lines.push({ t: t, x: Math.round(xOfTick(t, view)) + 0.5, kind: kind });
    }
    return lines;
  }

  // The part of a note's rectangle right of the gutter, or null when none of it is in
  // the view.
  function visibleRect(note, view) {
    var r = noteRect(note, view);
    if (r.x + r.w < GUT || r.x > view.w || r.y + r.h < 0 || r.y > view.h) return null;
    var x0 = Math.max(GUT, r.x);
    return { x: x0, y: r.y, w: r.w - (x0 - r.x), right: r.x + r.w };
  }

  function noteAlpha(v) {
    return 0.55 + 0.45 * Math.min(1, v / 127);
  }

  return Object.freeze({
    GUT: GUT,
    ROWH: ROWH,
    PXT: PXT,
    STEP: STEP,
    noteName: noteName,
    isBlackKey: isBlackKey,
    noteRange: noteRange,
    centreScroll: centreScroll,
    rowOf: rowOf,
    tickOf: tickOf,
    noteRect: noteRect,
    snap16: snap16,
    hitNote: hitNote,
    newNote: newNote,
    sizedLength: sizedLength,
    movedTo: movedTo,
    isClick: isClick,
    sortNotes: sortNotes,
    infoText: infoText,
    visibleRows: visibleRows,
    gridLines: gridLines,
    visibleRect: visibleRect,
    noteAlpha: noteAlpha
  });
})();
