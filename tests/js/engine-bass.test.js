'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts } = require('./helpers/load-scripts');
const { scriptedStream, constantStream } = require('./helpers/scripted-stream');
const { songContext, notesOf } = require('./helpers/song-context');

loadScripts('app/app/engine.js');
const { generate } = Engine;
const { BASS_VARS, bassPitch, bassTones, bassPattern, writeBass, rng, pick } = Engine._internal;

const ROOT = 40;
const TONES = { root: ROOT, fifth: 47, third: 44 };
const PLACEMENTS = { whole: [0, 16], first: [0, 8], second: [8, 16] };

// Entries written as "step,length" with ":fifth", ":third" or ":+12" for a note
// other than the root.
function label(entries) {
  const names = { [ROOT]: '', [TONES.fifth]: ':fifth', [TONES.third]: ':third', [ROOT + 12]: ':+12' };
  return entries.map(([s, len, n]) => `${s},${len}${names[n]}`).join(' ');
}

function pattern(shape, [at, end], r, grid = 'x.........x.....', is808 = false) {
  return bassPattern(shape, { at, end, ...TONES, grid, is808, r }, false);
}

// A bass context over a hand-made form with the given kick grids and stream.
function bassSong({ draws, kickV = 'x.........x.....', kickC = kickV, ...opts }) {
  const ctx = songContext({ parts: ['bass'], ...opts });
  ctx.drumGrids = { kickV, kickC };
  const r = Array.isArray(draws) ? scriptedStream(draws) : draws;
  writeBass(ctx, r);
  return { ctx, r, notes: notesOf(ctx, 'bass') };
}

describe('bassPitch and the chord tones', () => {
  it('finds the root above the floor and folds a high fifth down', () => {
    // floor, key, symbol, root, fifth, third
    const cases = [
      [33, 9, 'i', 33, 40, 36], [33, 8, 'I', 44, 39, 48], [28, 9, 'I', 33, 40, 37], [28, 4, 'i', 28, 35, 31],
      [28, 0, 'vii\u00b0', 35, 41, 38], [28, 0, 'I+', 36, 32, 40], [28, 2, 'Isus4', 38, 33, 43], [28, 0, 'iiø7', 38, 32, 41]
    ];
    for (const [lo, key, sym, root, fifth, third] of cases) {
      assert.deepEqual(bassTones(key, sym, lo), { root, fifth, third }, `${sym} in ${key} over ${lo}`);
    }
  });

  it('gives the keys left hand its roots between 43 and 54', () => {
    assert.deepEqual([0, 6, 7, 11].map((key) => bassPitch(key, 'I', 43)), [48, 54, 43, 47]);
  });
});

describe('bass shapes', () => {
  // shape, whole bar, first half, second half; "?" a note chosen by a draw,
  // resolved by `drawn`: [with a draw of 0, with a draw of 0.99]
  const table = [
    ['long', '0,10 10,6', '0,8', '8,2 10,6'],
    ['bounce', '0,3 3,3 6,4 10,2 12,4', '0,3 3,3 6,2', '8,2 10,2 12,4'],
    ['tresillo', '0,3 3,3 6,2 8,3 11,3 14,2:fifth', '0,3 3,3 6,2', '8,3 11,3 14,2:fifth'],
    ['walk', '0,4 4,4:third 8,4:fifth 12,4:third', '0,4 4,4:third', '8,4 12,4:third'],
    ['rnb', '0,6 10,3 14,2?', '0,6', '8,6'],
    ['push', '0,5 7,3 11,2:fifth 14,2', '0,5 7,1', '8,3 11,2:fifth 14,2'],
    ['eighths', '0,2 2,2 4,2 6,2 8,2 10,2 12,2 14,2?', '0,2 2,2 4,2 6,2?', '8,2 10,2 12,2 14,2?'],
    ['octave', '0,2 2,2:+12 4,2 6,2:+12 8,2 10,2:+12 12,2 14,2:+12', '0,2 2,2:+12 4,2 6,2:+12', '8,2 10,2:+12 12,2 14,2:+12'],
    ['sync', '0,3 3,3 6,2 8,3 11,3 14,2?', '0,3 3,3 6,2', '8,3 11,3 14,2?'],
    ['offbeat', '2,2? 6,2? 10,2? 14,2?', '2,2? 6,2?', '8,2 10,2? 14,2?'],
    ['rolling', '0,2 2,2 4,2 6,2 8,2 10,2 12,2 14,2', '0,2 2,2 4,2 6,2', '8,2 10,2 12,2 14,2'],
    ['gallop', '2,1 3,1 6,1 7,1 10,1 11,1 14,1 15,1', '2,1 3,1 6,1 7,1', '8,2 10,1 11,1 14,1 15,1'],
    ['lofi', '0,8 10,4?', '0,8', '8,8'],
    ['rootfifth', '0,4 4,4:fifth 8,4 12,4:fifth', '0,4 4,4:fifth', '8,4 12,4:fifth'],
    ['twofeel', '0,8 8,8:fifth', '0,8', '8,8'],
    ['afro', '0,3 3,3 8,2:fifth 10,4', '0,3 3,3', '8,2 10,4'],
    ['afro2', '0,2 3,1 6,2 8,2:fifth 11,3 14,2', '0,2 3,1 6,2', '8,2 11,3 14,2']
  ];
  const drawn = { rnb: [':fifth', ':+12'], eighths: [':fifth', ''], sync: [':fifth', ''], offbeat: [':+12', ''], lofi: [':fifth', ''] };

  it('fits every shape to a whole bar and to both halves of a push bar', () => {
    for (const [shape, whole, first, second] of table) {
      const wants = { whole, first, second };
      for (const [place, span] of Object.entries(PLACEMENTS)) {
        const draws = drawn[shape] || ['', ''];
        [0, 0.99].forEach((d, i) => {
          const want = wants[place].replace(/\?/g, draws[i]);
          assert.equal(label(pattern(shape, span, constantStream(d))), want, `${shape} ${place} draw ${d}`);
        });
      }
    }
  });

  it('takes the draws each shape asks for and no others', () => {
    // shape, draws for whole bar, first half, second half
    const cases = [['rnb', 1, 1, 1], ['eighths', 1, 1, 1], ['sync', 1, 1, 1], ['offbeat', 4, 2, 2], ['lofi', 1, 0, 0],
      ['long', 0, 0, 0], ['walk', 0, 0, 0], ['gallop', 0, 0, 0], ['afro', 0, 0, 0], ['kick', 0, 0, 0]];
    for (const [shape, ...want] of cases) {
      const used = Object.values(PLACEMENTS).map((span) => {
        const r = constantStream(0.5);
        pattern(shape, span, r);
        return r.used();
      });
      assert.deepEqual(used, want, shape);
    }
  });

  it('follows the kick grid: to the next kick on an 808, at most three steps otherwise', () => {
    const cases = [
      ['x.........x.....', PLACEMENTS.whole, true, '0,10 10,6'],
      ['x.........x.....', PLACEMENTS.whole, false, '0,3 10,3'],
      ['..........x.....', PLACEMENTS.second, true, '8,2 10,6'],
      ['x..x....x.x.....', PLACEMENTS.first, false, '0,3 3,3'],
      ['x..x....x.x.....', PLACEMENTS.second, true, '8,2 10,6']
    ];
    for (const [grid, span, is808, want] of cases) {
      assert.equal(label(pattern('kick', span, constantStream(0.5), grid, is808)), want, `${grid} ${span}`);
    }
  });

  it('holds one root per chord in bridges and outros, whatever the shape, without a draw', () => {
    const r = scriptedStream([]);
    assert.equal(label(bassPattern('offbeat', { at: 8, end: 16, ...TONES, r }, true)), '8,8');
    assert.equal(label(bassPattern('rnb', { at: 0, end: 16, ...TONES, r }, true)), '0,16');
  });
});

describe('writeBass', () => {
  it('draws the variant for every song, with or without a bass part', () => {
    const ctx = songContext({ genre: 'trap', parts: ['drums'] });
    const r = scriptedStream([0.7]);
    writeBass(ctx, r);
    assert.equal(ctx.bassVar, 'bounce');
    assert.equal(ctx.lists.size, 0);
  });

  it('glides an 808 jump by stretching the note before it 50 ticks', () => {
    // variant kick; the second entry jumps (draw below 0.12 + 0.5 x 0.25) by an octave
    const { notes, r } = bassSong({ genre: 'trap', key: 9, chords: 'i', draws: [0, 0.24, 0] });
    assert.deepEqual(notes, [{ t: 0, d: 1238, n: 33, v: 105 }, { t: 1200, d: 708, n: 45, v: 95 }]);
    assert.equal(r.used(), 3);
    const still = bassSong({ genre: 'trap', key: 9, chords: 'i', draws: [0, 0.245] });
    assert.deepEqual(still.notes.map((n) => [n.d, n.n]), [[1188, 33], [708, 33]]);
  });

  it('jumps by a fifth up or a fourth down as well as an octave', () => {
    const up = bassSong({ genre: 'trap', key: 9, chords: 'i', draws: [0, 0, 0.5] });
    const down = bassSong({ genre: 'trap', key: 9, chords: 'i', draws: [0, 0, 0.9] });
    assert.deepEqual([up.notes[1].n, down.notes[1].n], [40, 28]);
  });

  it('stops a glide onto the same pitch at the next note, so that note is not cut short', () => {
    // kicks on 0, 4 and 8: both later entries jump an octave; the second jump lands on the pitch before it
    const { notes } = bassSong({ genre: 'trap', key: 9, chords: 'i', kickV: 'x...x...x.......', draws: [0, 0.1, 0, 0.1, 0] });
    assert.deepEqual(notes.map((n) => [n.t, n.d, n.n]), [[0, 518, 33], [480, 480, 45], [960, 948, 45]]);
  });

  it('pops odd entries an octave up in big sections only, folding them under 60', () => {
    // pop's eighths style, variant octave (root + 12 on odd entries); adventure 1 pops below 0.3
    const chorus = [{ type: 'chorus', bars: 1 }];
    const onC = bassSong({ genre: 'pop', key: 0, adventure: 1, form: chorus, draws: [0.5, 0.29, 0.3, 0.9, 0.9] });
    assert.deepEqual(onC.notes.map((n) => n.n), [36, 60, 36, 48, 36, 48, 36, 48]);
    assert.equal(onC.r.used(), 5);
    const onEb = bassSong({ genre: 'pop', key: 3, adventure: 1, form: chorus, draws: [0.5, 0, 0, 0, 0] });
    assert.deepEqual(onEb.notes.map((n) => n.n), [39, 51, 39, 51, 39, 51, 39, 51]); // 39 + 24 = 63 folds to 51
    const verse = bassSong({ genre: 'pop', key: 3, adventure: 1, draws: [0.5] });
    assert.equal(verse.notes.length, 8);
    const post = bassSong({ genre: 'pop', key: 3, adventure: 1, form: [{ type: 'post', bars: 1 }], draws: [0.5] });
    assert.equal(post.notes.length, 8);
  });

  it('follows the chorus kick in choruses and drops and the verse kick elsewhere, post-choruses included', () => {
    const form = [{ type: 'chorus', bars: 1 }, { type: 'post', bars: 1 }, { type: 'drop', bars: 1 }];
    const { notes } = bassSong({ genre: 'hiphop', form, kickV: 'x.......x.......', kickC: 'x.....x.........', draws: [0, 0.9, 0.9] });
    assert.deepEqual(notes.map((n) => (n.t % 1920) / 120), [0, 6, 0, 8, 0, 6]);
  });

  it('opens a mid-bar chord on its root at full velocity even when the shape starts later', () => {
    const push = [{ sym: 'i', at: 0, len: 8 }, { sym: 'bVII', at: 8, len: 8 }];
    const { notes } = bassSong({ genre: 'house', swing: 50, chords: push, draws: [0, 0.5, 0.5, 0.5, 0.5] });
    assert.deepEqual(notes.map((n) => [n.t / 120, n.v]), [[2, 95], [6, 95], [8, 105], [10, 95], [14, 95]]);
  });

  it('holds a fading root per chord through an outro and plays nothing in an intro', () => {
    const form = [{ type: 'intro', bars: 2 }, { type: 'outro', bars: 4 }];
    const { notes, r } = bassSong({ genre: 'rock', key: 4, form, draws: [0] });
    assert.deepEqual(notes.map((n) => [n.t / 1920, n.d, n.n, n.v]), [[2, 1908, 28, 105], [3, 1908, 28, 92], [4, 1908, 28, 78], [5, 1908, 28, 65]]);
    assert.equal(r.used(), 1);
  });

  it('swings the notes on odd steps', () => {
    const { notes } = bassSong({ genre: 'hiphop', swing: 60, kickV: 'x..x............', draws: [0] });
    assert.deepEqual(notes.map((n) => n.t), [0, 384]);
  });
});

describe('bass in a song', () => {
  it('puts the bass style and variant into the signature', () => {
    const s = generate({ genre: 'trap', key: 0, seeds: { bass: 9 }, tracks: [{ id: 'b', role: 'bass' }] });
    assert.equal(s.sig[7], 'bass:808' + pick(rng(9), BASS_VARS['808']));
  });

  it('keeps every note between 24 and 60', () => {
    for (const genre of Object.keys(Engine.GENRES)) {
      for (const key of [0, 5, 11]) {
        const s = generate({ genre, key, adventure: 1, structure: 'full', tracks: [{ id: 'b', role: 'bass' }] });
        assert.ok(s.parts[0].notes.every((n) => n.n >= 24 && n.n <= 60), `${genre} ${key}`);
      }
    }
  });
});
