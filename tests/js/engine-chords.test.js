'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts } = require('./helpers/load-scripts');

loadScripts('app/app/engine.js');
const { parseRoman, chordName, degToRoman, chordLabel } = Engine;
const { colorize, pcsOf, romanCache } = Engine._internal;

describe('parseRoman', () => {
  // symbol, root, tones, quality, name in C, name in A
  const table = [
    ['I', 0, [0, 4, 7], '', 'C', 'A'],
    ['i7', 0, [0, 3, 7, 10], 'm7', 'Cm7', 'Am7'],
    ['bVImaj7', 8, [0, 4, 7, 11], 'maj7', 'Abmaj7', 'Fmaj7'],
    ['ii\u00f87', 2, [0, 3, 6, 10], 'm7b5', 'Dm7b5', 'Bm7b5'],
    ['vii\u00b0', 11, [0, 3, 6], 'dim', 'Bdim', 'Abdim'],
    ['vii\u00b07', 11, [0, 3, 6, 9], 'dim7', 'Bdim7', 'Abdim7'],
    ['V7b9', 7, [0, 4, 7, 10, 13], '7b9', 'G7b9', 'E7b9'],
    ['i9', 0, [0, 3, 7, 10, 14], 'm9', 'Cm9', 'Am9'],
    ['bII', 1, [0, 4, 7], '', 'C#', 'Bb'],
    ['isus2', 0, [0, 2, 7], 'sus2', 'Csus2', 'Asus2'],
    ['I+', 0, [0, 4, 8], 'aug', 'Caug', 'Aaug']
  ];

  it('parses the example symbols into root, tones and quality', () => {
    for (const [sym, root, tones, quality, inC, inA] of table) {
      const c = parseRoman(sym);
      assert.equal(c.sym, sym);
      assert.equal(c.root, root, sym);
      assert.deepEqual([...c.tones], tones, sym);
      assert.equal(c.quality, quality, sym);
      assert.equal(chordName(0, sym), inC);
      assert.equal(chordName(9, sym), inA);
    }
  });

  it('reads the less common spellings as the grammar says', () => {
    const cases = [
      ['ii\u00f8', 2, [0, 3, 6, 10], 'm7b5'], // half-diminished already holds the seventh
      ['Isus47', 0, [0, 5, 7, 10], 'sus47'],
      ['Vi', 7, [0, 4, 7], ''], // V followed by the suffix "i"
      ['Im7', 0, [0, 4, 7], ''], // unknown suffix ignored
      ['#IV', 6, [0, 4, 7], ''],
      ['bI', 11, [0, 4, 7], ''],
      ['VIImaj9', 11, [0, 4, 7, 11, 14], 'maj9'],
      ['iiadd9', 2, [0, 3, 7, 14], 'madd9'],
      ['IV6', 5, [0, 4, 7, 9], '6'],
      ['V9', 7, [0, 4, 7, 10, 14], '9'],
      ['Vsus4', 7, [0, 5, 7], 'sus4']
    ];
    for (const [sym, root, tones, quality] of cases) {
      const c = parseRoman(sym);
      assert.equal(c.root, root, sym);
      assert.deepEqual([...c.tones], tones, sym);
      assert.equal(c.quality, quality, sym);
    }
  });

  it('fails with "bad chord " and the symbol outside the grammar', () => {
    const bad = ['\u266dVI', 'H', 'dim', '', 'b', ' I', 'I\n7', 'V\r', 'constructor', '__proto__', 'toString'];
    for (const sym of bad) {
      assert.throws(() => parseRoman(sym), { message: 'bad chord ' + sym }, JSON.stringify(sym));
      assert.equal(romanCache.has(sym), false);
    }
  });

  it('fails on a value that is not text', () => {
    for (const v of [5, null, undefined, ['I'], { sym: 'I' }]) {
      assert.throws(() => parseRoman(v), /^Error: bad chord /);
    }
  });

  it('fails for "constructor" every time it is asked', () => {
    for (let i = 0; i < 3; i++) assert.throws(() => parseRoman('constructor'), { message: 'bad chord constructor' });
  });

  it('gives every caller the same read-only record for a symbol', () => {
    const a = parseRoman('IVmaj7');
    assert.equal(parseRoman('IVmaj7'), a);
    assert.ok(Object.isFrozen(a) && Object.isFrozen(a.tones));
    assert.ok(romanCache instanceof Map);
  });
});

describe('pcsOf', () => {
  it('lists pitch classes in tone order, repeats kept', () => {
    assert.deepEqual(pcsOf(9, 'i7'), [9, 0, 4, 7]);
    assert.deepEqual(pcsOf(5, 'V7b9'), [0, 4, 7, 10, 1]);
    assert.deepEqual(pcsOf(0, 'bVII'), [10, 2, 5]);
  });
});

describe('colorize', () => {
  it('adds the seventh a colouring style wants', () => {
    const cases = [
      ['ii\u00b0', 'minor', 'ii\u00b0'],
      ['V7', 'major', 'V7'],
      ['Imaj7', 'major', 'Imaj7'],
      ['Isus4', 'major', 'Isus4'],
      ['Iadd9', 'major', 'Iadd9'],
      ['I+', 'major', 'I+'],
      ['I6', 'major', 'I6'],
      ['v', 'minor', 'v7'],
      ['v', 'major', 'v7'],
      ['vi', 'major', 'vi7'],
      ['V', 'major', 'V7'],
      ['bVII', 'minor', 'bVII'],
      ['bVII', 'major', 'bVIImaj7'],
      ['I', 'major', 'Imaj7'],
      ['bVI', 'minor', 'bVImaj7'],
      ['bIII', 'minor', 'bIIImaj7']
    ];
    for (const [sym, mode, want] of cases) assert.equal(colorize(sym, mode), want, `${sym} in ${mode}`);
  });
});

describe('degToRoman', () => {
  it('maps scale degrees to diatonic symbols, wrapping by seven', () => {
    const cases = [
      [0, 'major', 'I'], [4, 'major', 'V'], [6, 'major', 'vii\u00b0'], [7, 'major', 'I'], [-1, 'major', 'vii\u00b0'],
      [0, 'minor', 'i'], [1, 'minor', 'ii\u00b0'], [-1, 'minor', 'bVII'], [12, 'minor', 'bVI'],
      [2, 'dorian', 'bIII']
    ];
    for (const [d, mode, want] of cases) assert.equal(degToRoman(d, mode), want, `${d} in ${mode}`);
  });
});

describe('chordLabel', () => {
  it('names a symbol, turning an old degree number into a symbol first', () => {
    assert.equal(chordLabel(9, 'minor', 'bVI'), 'F');
    assert.equal(chordLabel(9, 'minor', 0), 'Am');
    assert.equal(chordLabel(0, 'major', 4), 'G');
    assert.equal(chordLabel(2, 'major', 'V7'), 'A7');
  });
});
