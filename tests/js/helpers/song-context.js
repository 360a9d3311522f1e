'use strict';
// A song context with a hand-made form and bar chords, so one phase of the
// engine can run on its own with scripted streams. Load the engine first.
function songContext({ parts = [], form = [{ type: 'verse', bars: 1 }], chords, ...opts } = {}) {
  const { readOptions, sectionsOf } = globalThis.Engine._internal;
  const ctx = readOptions({ genre: 'pop', key: 0, ...opts, tracks: parts.map((role) => ({ id: role, role })) });
  ctx.sections = sectionsOf(form);
  ctx.totalBars = ctx.sections.reduce((sum, sec) => sum + sec.bars, 0);
  ctx.barChord = Array.from({ length: ctx.totalBars }, (_, b) => {
    const bar = typeof chords === 'function' ? chords(b) : chords || 'I';
    return typeof bar === 'string' ? [{ sym: bar, at: 0, len: 16 }] : bar.map((e) => ({ ...e }));
  });
  return ctx;
}

// The notes a phase wrote for a kind, as plain records.
function notesOf(ctx, kind) {
  return (ctx.lists.get(kind) || []).map((n) => ({ ...n }));
}

module.exports = { songContext, notesOf };
