'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts } = require('./helpers/load-scripts');
const { scriptedStream } = require('./helpers/scripted-stream');

loadScripts('app/app/engine.js');
const { generate } = Engine;
const { readOptions, strumTicks, strumNotes, jitter, performancePhase } = Engine._internal;

const BAR = 1920;

function note(t, n, d = 400, v = 100) {
  return { t, d, n, v };
}

// A song frame of `bars` bars holding the given note lists, as the phases leave them.
function perfCtx(lists, opts = {}, bars = 4) {
  const ctx = readOptions({ genre: 'pop', key: 0, tracks: [], humanize: 0, ...opts });
  ctx.totalBars = bars;
  ctx.lists = new Map(Object.entries(lists).map(([kind, notes]) => [kind, notes.map((x) => ({ ...x }))]));
  return ctx;
}

function perform(lists, opts, bars) {
  const ctx = perfCtx(lists, opts, bars);
  performancePhase(ctx);
  return Object.fromEntries(ctx.lists);
}

// Many notes over the song, each on its own tick, for bounds on the changes.
function spread(n, count = 400) {
  return Array.from({ length: count }, (_, i) => note(i * 37 + 200, n, 100, 64));
}

function maxChange(before, after, field) {
  return Math.max(...after.map((x, i) => Math.abs(x[field] - before[i][field])));
}

describe('reading the performance settings', () => {
  it('reads gate, strum and humanize: usable numbers clamped, else their defaults', () => {
    const cases = [
      // [option, value, gate, strum, humanize]
      [undefined, undefined, 1, 0, 1],
      [null, null, 1, 0, 1],
      ['', '', 1, 0, 1],
      ['loose', 'loose', 1, 0, 1],
      [Infinity, Infinity, 1, 0, 1],
      ['0.5', '0.5', 0.5, 0.5, 0.5],
      [0.1, 0.1, 0.25, 0.1, 0.1],
      [1.3, 1.3, 1.3, 1.3, 1.3],
      [3, 3, 2, 3, 2],
      [-5, -5, 0.25, 0, 0],
      [100, 100, 2, 80, 2],
      [0, 0, 0.25, 0, 0]
    ];
    for (const [label, value, gate, strum, humanize] of cases) {
      const ctx = readOptions({ genre: 'pop', key: 0, tracks: [], gate: value, strum: value, humanize: value });
      assert.deepEqual([ctx.gate, ctx.strum, ctx.humanize], [gate, strum, humanize], String(label));
    }
  });

  it('humanises nothing by default with the tight feel, unless humanize is given', () => {
    const cases = [[undefined, 0], [null, 0], ['', 0], [1, 1], [1.5, 1.5]];
    for (const [humanize, want] of cases) {
      assert.equal(readOptions({ genre: 'pop', key: 0, tracks: [], feel: 'tight', humanize }).humanize, want, String(humanize));
    }
  });
});

describe('strumTicks', () => {
  it('turns milliseconds at the tempo into rounded ticks', () => {
    const cases = [[80, 60, 38], [1, 60, 0], [40, 120, 38], [20, 140, 22], [80, 160, 102], [10, 93.75, 8]];
    for (const [ms, bpm, want] of cases) assert.equal(strumTicks(ms, bpm), want, `${ms} ms at ${bpm}`);
  });
});

describe('strumNotes', () => {
  it('spreads a chord upward, lowest note first, shortening each note by its delay', () => {
    const list = [note(0, 67, 960), note(0, 60, 960), note(0, 64, 960), note(0, 72, 100)];
    strumNotes(list, 38);
    assert.deepEqual(list.map((x) => [x.n, x.t, x.d]), [[67, 76, 884], [60, 0, 960], [64, 38, 922], [72, 114, 10]]);
  });

  it('strums each start of its own and leaves single notes alone', () => {
    const list = [note(0, 64), note(1920, 60), note(0, 60), note(960, 50), note(1920, 55)];
    strumNotes(list, 20);
    assert.deepEqual(list.map((x) => x.t), [20, 1940, 0, 960, 1920]);
  });

  it('keeps two notes of one number in their order', () => {
    const list = [note(0, 64, 400, 1), note(0, 60), note(0, 64, 400, 2)];
    strumNotes(list, 10);
    assert.deepEqual(list.map((x) => [x.v, x.t]), [[1, 10], [100, 0], [2, 20]]);
  });
});

describe('jitter', () => {
  it('sums three draws around 1.5 and rounds halves up', () => {
    const cases = [
      [[0, 0, 0], 9, -13],
      [[0, 0, 0], 12, -18],
      [[0.5, 0.5, 0.5], 9, 0],
      [[0.999, 0.999, 0.999], 3, 4],
      [[0.25, 0.25, 0.5], 3, -1],
      [[0.1, 0.2, 0.3], 14, -13]
    ];
    for (const [draws, amount, want] of cases) {
      const r = scriptedStream(draws);
      assert.equal(jitter(r, amount), want, `${draws} x ${amount}`);
      assert.equal(r.used(), 3);
    }
  });
});

describe('performancePhase', () => {
  it('leaves the notes as written, only sorted, with gate 1, strum 0 and humanize 0', () => {
    const lists = { chords: [note(1920, 64), note(0, 67), note(0, 60, 5000), note(7000, 72, 2000)], drums: [note(7675, 36)] };
    const out = perform(lists);
    assert.deepEqual(out.chords, [note(0, 60, 5000), note(0, 67), note(1920, 64), note(7000, 72, 2000)]);
    assert.deepEqual(out.drums, lists.drums);
  });

  it('sorts by start and then note, keeping notes equal in both in their order', () => {
    const out = perform({ bass: [note(480, 40, 1), note(0, 45), note(480, 36, 2), note(480, 40, 3), note(0, 45, 4)] });
    assert.deepEqual(out.bass.map((x) => [x.t, x.n, x.d]), [[0, 45, 400], [0, 45, 4], [480, 36, 2], [480, 40, 1], [480, 40, 3]]);
  });

  it('scales the length of pitched notes only, never below 10 ticks nor past the end', () => {
    const end = 4 * BAR;
    const cases = [
      // [gate, note, length after]
      [0.25, note(0, 60, 10), 10],
      [0.25, note(0, 60, 50), 13],
      [0.45, note(0, 60, 30), 14],
      [2, note(end - BAR, 60, 1800), BAR],
      [1.5, note(0, 60, 400), 600]
    ];
    for (const [gate, n, want] of cases) {
      const out = perform({ chords: [n], drums: [n] }, { gate });
      assert.equal(out.chords[0].d, want, `${gate} ${n.d}`);
      assert.equal(out.drums[0].d, n.d, `drums ${gate} ${n.d}`);
    }
  });

  it('strums the chords and keys parts only, by the tempo in ticks', () => {
    const chord = [note(0, 67, 960), note(0, 60, 960), note(0, 64, 960), note(0, 72, 960)];
    const out = perform({ chords: chord, keys: chord, pad: chord }, { strum: 80, bpm: 60 });
    for (const kind of ['chords', 'keys']) {
      assert.deepEqual(out[kind].map((x) => [x.n, x.t, x.d]), [[60, 0, 960], [64, 38, 922], [67, 76, 884], [72, 114, 846]], kind);
    }
    assert.deepEqual(out.pad.map((x) => x.t), [0, 0, 0, 0]);
    assert.deepEqual(perform({ chords: chord }, { strum: 1, bpm: 60 }).chords.map((x) => x.t), [0, 0, 0, 0]);
  });

  it('humanises a drum part from its own stream, the kick keeping its place with three draws', () => {
    // song seed 11 with the drums kind seeds the stream 3898707748
    const out = perform({ drums: [note(1920, 36), note(2400, 38)], bass: [note(0, 40)] }, { humanize: 1 });
    assert.deepEqual(out.drums.map((x) => [x.t, x.v]), [[1920, 98], [2399, 87]]);
    const moved = perform({ drums: [note(1920, 35), note(2400, 38)] }, { humanize: 1 });
    assert.deepEqual(moved.drums.map((x) => [x.t, x.v]), [[1917, 98], [2401, 98]]);
    assert.deepEqual(perform({ drums: [note(1920, 36), note(2400, 38)] }, { humanize: 1 }).drums, out.drums);
  });

  it('keeps every kick of a drum kind in time but moves a note 36 of any other kind', () => {
    const lists = { drums: spread(36), kick: spread(36), bass: spread(36) };
    const out = perform(lists, { humanize: 1 });
    for (const kind of ['drums', 'kick']) {
      assert.deepEqual(out[kind].map((x) => x.t), lists[kind].map((x) => x.t), kind);
      assert.ok(maxChange(lists[kind], out[kind], 'v') > 0, kind);
    }
    assert.ok(maxChange(lists.bass, out.bass, 't') > 0);
  });

  it('varies velocity and timing within the amounts of each kind, style and setting', () => {
    const cases = [
      // [genre, humanize, drum velocity, pitched velocity, start, loose start]
      ['pop', 1, 18, 13, 4],
      ['lofi', 1, 18, 13, 21],
      ['pop', 2, 36, 27, 9],
      ['lofi', 2, 36, 27, 42]
    ];
    for (const [genre, humanize, drumV, pitchedV, start] of cases) {
      const lists = { snare: spread(38), melody: spread(72) };
      const out = perform(lists, { genre, humanize }, 12);
      const label = `${genre} ${humanize}`;
      assert.ok(maxChange(lists.snare, out.snare, 'v') <= drumV, label);
      assert.ok(maxChange(lists.snare, out.snare, 'v') > pitchedV, label);
      assert.ok(maxChange(lists.melody, out.melody, 'v') <= pitchedV, label);
      assert.ok(maxChange(lists.melody, out.melody, 'v') > pitchedV / 2, label);
      assert.ok(maxChange(lists.melody, out.melody, 't') <= start, label);
      assert.ok(maxChange(lists.melody, out.melody, 't') > start / 2, label);
    }
  });

  it('humanises each kind the same whatever other kinds the song holds', () => {
    const alone = perform({ melody: spread(72) }, { humanize: 1 });
    const together = perform({ drums: spread(36), melody: spread(72), counter: spread(60) }, { humanize: 1 });
    assert.deepEqual(together.melody, alone.melody);
  });

  it('keeps velocities inside 1..127 and starts at or after tick 0', () => {
    const lists = { melody: Array.from({ length: 200 }, (_, i) => note(i % 3, 60 + (i % 12), 100, i % 2 ? 127 : 1)) };
    const out = perform(lists, { humanize: 2 });
    assert.ok(out.melody.every((x) => x.v >= 1 && x.v <= 127 && x.t >= 0));
    assert.ok(out.melody.some((x) => x.v === 127) && out.melody.some((x) => x.v === 1));
  });

  it('clamps every note into the song only with strum, a gate or humanize above 1', () => {
    const end = 4 * BAR;
    const lists = { drums: [note(end - 5, 38, 100), note(end - 500, 38, 960)], pad: [note(end - 1000, 60, 4000)] };
    const cases = [[{ strum: 20 }, true], [{ gate: 1.2 }, true], [{ humanize: 1.5 }, true], [{ humanize: 1 }, false], [{}, false]];
    for (const [opts, clamped] of cases) {
      const out = perform(lists, opts);
      const all = [...out.drums, ...out.pad];
      const inside = all.every((x) => x.t >= 0 && x.t <= end - 10 && x.d >= 10 && x.t + x.d <= end);
      assert.equal(inside, clamped, JSON.stringify(opts));
    }
    const strummed = perform(lists, { strum: 20 });
    assert.deepEqual(strummed.drums.map((x) => [x.t, x.d]), [[end - 500, 500], [end - 10, 10]]);
    assert.deepEqual(strummed.pad.map((x) => [x.t, x.d]), [[end - 1000, 1000]]);
  });
});

describe('performance in a whole song', () => {
  const TRACKS = [{ id: 'melody', role: 'melody' }, { id: 'counter', role: 'counter' }];

  it('humanises by default and not with the tight feel, and sorts every part', () => {
    const opts = { genre: 'pop', key: 2, tracks: TRACKS, seeds: { song: 9, melody: 4 } };
    const human = generate(opts);
    const still = generate({ ...opts, humanize: 0 });
    assert.deepEqual(generate({ ...opts, feel: 'tight' }), still);
    for (const [i, part] of human.parts.entries()) {
      assert.notDeepEqual(part.notes, still.parts[i].notes, part.role);
      assert.equal(part.notes.length, still.parts[i].notes.length, part.role);
      assert.ok(part.notes.every((x, k) => k === 0 || part.notes[k - 1].t < x.t || (part.notes[k - 1].t === x.t && part.notes[k - 1].n <= x.n)), part.role);
    }
  });

  it('keeps the kicks of the drums and kick parts in time while their velocities vary', () => {
    const kicks = (song) => song.parts[0].notes.filter((x) => x.n === 36);
    for (const genre of ['trap', 'lofi', 'house']) {
      for (const kind of ['drums', 'kick']) {
        const opts = { genre, key: 0, tracks: [{ id: kind, role: kind }], seeds: { song: 3, drums: 8 } };
        const human = kicks(generate(opts));
        const still = kicks(generate({ ...opts, humanize: 0 }));
        assert.ok(still.length > 0, `${genre} ${kind}`);
        assert.deepEqual(human.map((x) => x.t), still.map((x) => x.t), `${genre} ${kind}`);
        assert.notDeepEqual(human.map((x) => x.v), still.map((x) => x.v), `${genre} ${kind}`);
      }
    }
  });
});
