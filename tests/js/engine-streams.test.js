'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts } = require('./helpers/load-scripts');
const { scriptedStream } = require('./helpers/scripted-stream');

loadScripts('app/app/engine.js');
const { rng, pick, wpick, hashStr, mod12, clamp } = Engine._internal;

function firstDraws(seed, count) {
  const r = rng(seed);
  return Array.from({ length: count }, () => r());
}

describe('rng', () => {
  it('gives the known Mulberry32 sequences for seeds 0 and 11', () => {
    assert.deepEqual(firstDraws(0, 3), [0.26642920868471265, 0.0003297457005828619, 0.2232720274478197]);
    assert.deepEqual(firstDraws(11, 2), [0.5115870486479253, 0.5299464082345366]);
  });

  it('takes seeds as unsigned 32-bit values', () => {
    const pairs = [
      [-1, 4294967295],
      [5, 4294967301],
      [3.9, 3],
      [-2.5, 4294967294],
      ['5', 0],
      [null, 0],
      [undefined, 0],
      [NaN, 0],
      [Infinity, 0],
      [{}, 0]
    ];
    for (const [a, b] of pairs) {
      assert.deepEqual(firstDraws(a, 4), firstDraws(b, 4), `seed ${String(a)} should equal seed ${b}`);
    }
  });

  it('makes independent streams from one seed', () => {
    const a = rng(7);
    const b = rng(7);
    const first = a();
    a();
    assert.equal(b(), first);
  });

  it('always answers within [0, 1)', () => {
    const r = rng(123456789);
    for (let i = 0; i < 2000; i++) {
      const x = r();
      assert.ok(x >= 0 && x < 1);
    }
  });
});

describe('pick', () => {
  it('takes the element at floor(draw x length)', () => {
    const cases = [[0, 'a'], [0.33, 'a'], [0.34, 'b'], [0.999, 'c']];
    for (const [draw, want] of cases) assert.equal(pick(scriptedStream([draw]), ['a', 'b', 'c']), want);
  });

  it('draws once even from a list of one element', () => {
    const r = scriptedStream([0.9, 0.5]);
    assert.equal(pick(r, ['only']), 'only');
    assert.equal(r.used(), 1);
  });
});

describe('wpick', () => {
  const pairs = [['a', 30], ['b', 50], ['c', 20]];

  it('walks the weights in order', () => {
    const cases = [[0, 'a'], [0.29, 'a'], [0.3, 'b'], [0.79, 'b'], [0.8, 'c'], [0.9999, 'c']];
    for (const [draw, want] of cases) assert.equal(wpick(scriptedStream([draw]), pairs), want, `draw ${draw}`);
  });

  it('draws once even when the first weight is the whole total', () => {
    const r = scriptedStream([0.5, 0.5]);
    assert.equal(wpick(r, [['x', 10], ['y', 0]]), 'x');
    assert.equal(r.used(), 1);
  });

  it('falls back to the last item when rounding leaves no pair below zero', () => {
    const almostOne = 1 - Number.EPSILON / 2;
    assert.equal(wpick(scriptedStream([almostOne]), [['a', 0.1], ['b', 0.2]]), 'b');
  });
});

describe('hashStr', () => {
  it('gives the FNV-1a hashes of the known texts', () => {
    const cases = [['', 2166136261], ['a', 3826002220], ['drums', 3014682298]];
    for (const [text, want] of cases) assert.equal(hashStr(text), want);
  });

  it('hashes only the first code unit of a character outside the BMP', () => {
    assert.equal(hashStr('\u{1F3B5}'), hashStr('\uD83C\uDFB5'));
    assert.notEqual(hashStr('\u{1F3B5}'), hashStr('\uD83C'));
  });
});

describe('mod12 and clamp', () => {
  it('wrap pitch classes into 0..11 and clamp into a range', () => {
    assert.deepEqual([-1, 0, 11, 12, 25, -13].map(mod12), [11, 0, 11, 0, 1, 11]);
    assert.deepEqual([clamp(-3, 0, 1), clamp(0.4, 0, 1), clamp(7, 0, 1)], [0, 0.4, 1]);
  });
});

describe('ticks and tables', () => {
  it('exports the tick constants, note names and scales', () => {
    assert.deepEqual([Engine.PPQ, Engine.STEP, Engine.BAR], [480, 120, 1920]);
    assert.equal(Engine.NOTE_NAMES.join(' '), 'C C# D Eb E F F# G Ab A Bb B');
    assert.deepEqual(Engine.SCALES.major, [0, 2, 4, 5, 7, 9, 11]);
    assert.deepEqual(Engine.SCALES.minor, [0, 2, 3, 5, 7, 8, 10]);
  });
});
