'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts } = require('./helpers/load-scripts');
const { scriptedStream, constantStream } = require('./helpers/scripted-stream');

loadScripts('app/app/engine.js');
const { GENRES, PROG_CHOICES, parseRoman } = Engine;
const { pickLoop, handPickedLoop, progFor, LOOPS, STYLE_LOOPS, PRE_LOOPS, BRIDGE_LOOPS, RECS } = Engine._internal;

const STYLE_IDS = ['trap', 'hiphop', 'rnb', 'pop', 'house', 'lofi', 'rock', 'country', 'reggaeton', 'afrobeats'];

function palettes() {
  const out = [['LOOPS major', LOOPS.major], ['LOOPS minor', LOOPS.minor],
    ['PRE major', PRE_LOOPS.major], ['PRE minor', PRE_LOOPS.minor],
    ['BRIDGE major', BRIDGE_LOOPS.major], ['BRIDGE minor', BRIDGE_LOOPS.minor]];
  for (const id of Object.keys(STYLE_LOOPS)) {
    for (const mode of Object.keys(STYLE_LOOPS[id])) out.push([`${id} ${mode}`, STYLE_LOOPS[id][mode]]);
  }
  return out;
}

describe('style table', () => {
  it('lists the ten styles in screen order with their rows', () => {
    assert.deepEqual(Object.keys(GENRES), STYLE_IDS);
    assert.deepEqual(Object.keys(RECS), STYLE_IDS);
    assert.equal(GENRES.hiphop.name, 'Boom Bap');
    assert.equal(GENRES.hiphop.drums, 'boombap');
    assert.deepEqual(GENRES.rnb.range, [60, 115]);
    assert.equal(GENRES.lofi.loose, true);
    assert.equal(Object.keys(GENRES).filter((id) => GENRES[id].loose).join(), 'lofi');
  });

  it('keeps the tables read-only', () => {
    assert.ok(Object.isFrozen(GENRES.trap) && Object.isFrozen(GENRES.trap.range));
    assert.ok(Object.isFrozen(LOOPS.major[0][0]));
    assert.ok(Object.isFrozen(PROG_CHOICES.minor[0].r));
  });

  it('writes every palette and named loop in symbols that parse, with the stated weights', () => {
    const sums = {
      'LOOPS major': 115, 'LOOPS minor': 100, 'trap minor': 97, 'hiphop minor': 90, 'rock major': 90
    };
    let styleEntries = 0;
    for (const [name, pal] of palettes()) {
      const sum = pal.reduce((s, [, w]) => s + w, 0);
      assert.equal(sum, sums[name] || 100, name);
      for (const [loop] of pal) {
        assert.equal(loop.length, 4, name);
        loop.forEach((sym) => parseRoman(sym));
      }
      if (!/^(LOOPS|PRE|BRIDGE)/.test(name)) styleEntries += pal.length;
    }
    assert.equal(styleEntries, 62);
    for (const mode of ['major', 'minor']) {
      assert.equal(PROG_CHOICES[mode].length, 9);
      PROG_CHOICES[mode].forEach((c) => c.r.forEach((sym) => parseRoman(sym)));
    }
    assert.equal(PROG_CHOICES.major[5].label, 'Rock (\u266dVII)');
    assert.equal(PROG_CHOICES.major[6].label, 'Smooth (ii\u2013V\u2013I)');
  });
});

describe('pickLoop', () => {
  it('uses the style palette when there is one, the generic one otherwise', () => {
    const cases = [
      ['trap', 'minor', false, 'i bVI bIII bVII'],
      ['trap', 'major', false, 'I V vi IV'],
      ['pop', 'major', false, 'I V vi IV'],
      ['pop', 'minor', false, 'i bVI bIII bVII'],
      ['hiphop', 'major', true, 'Imaj7 V7 vi7 IVmaj7'], // generic palette, coloured
      ['house', 'major', true, 'Imaj7 V7 vi7 IVmaj7'],
      ['rnb', 'major', true, 'IVmaj7 iii7 ii7 Imaj7'], // own palette, never coloured
      ['lofi', 'minor', true, 'bVImaj7 i7 V7 i7'],
      ['afrobeats', 'minor', true, 'i7 iv7 bVII7 bIIImaj7']
    ];
    for (const [genre, mode, sev, want] of cases) {
      const r = scriptedStream([0]);
      assert.equal(pickLoop(r, genre, mode, sev, null).join(' '), want, `${genre} ${mode}`);
      assert.equal(r.used(), 1);
    }
  });

  it('compares the loop to avoid after colouring', () => {
    // 0.5 x 115 lands in the second generic major loop, I vi IV V.
    const r = scriptedStream([0, 0.5]);
    const got = pickLoop(r, 'hiphop', 'major', true, ['Imaj7', 'V7', 'vi7', 'IVmaj7']);
    assert.equal(got.join(' '), 'Imaj7 vi7 IVmaj7 V7');
    assert.equal(r.used(), 2);
  });

  it('takes the eleventh draw as drawn, uncoloured, after ten tries equal the loop to avoid', () => {
    const r = constantStream(0);
    const got = pickLoop(r, 'hiphop', 'major', true, ['Imaj7', 'V7', 'vi7', 'IVmaj7']);
    assert.equal(got.join(' '), 'I V vi IV');
    assert.equal(r.used(), 11);
  });

  it('may return the loop to avoid after eleven equal draws', () => {
    const r = constantStream(0);
    assert.equal(pickLoop(r, 'trap', 'minor', false, ['i', 'bVI', 'bIII', 'bVII']).join(' '), 'i bVI bIII bVII');
    assert.equal(r.used(), 11);
  });

  it('returns a new list, never a table row', () => {
    for (const args of [['trap', 'minor', false], ['pop', 'major', false], ['hiphop', 'major', true]]) {
      const loop = pickLoop(constantStream(0), ...args, null);
      assert.ok(!Object.isFrozen(loop));
      loop[0] = 'changed';
    }
    assert.equal(STYLE_LOOPS.trap.minor[0][0][0], 'i');
    assert.equal(LOOPS.major[0][0][0], 'I');
    const eleventh = pickLoop(constantStream(0), 'trap', 'minor', false, ['i', 'bVI', 'bIII', 'bVII']);
    assert.notEqual(eleventh, STYLE_LOOPS.trap.minor[0][0]);
  });

  it('reads style palettes through own properties only', () => {
    const r = scriptedStream([0]);
    assert.equal(pickLoop(r, 'toString', 'minor', false, null).join(' '), 'i bVI bIII bVII');
  });
});

describe('handPickedLoop', () => {
  it('turns old degree lists into symbols of the mode', () => {
    assert.deepEqual(handPickedLoop([0, 5, 3, 4], 'major'), ['I', 'vi', 'IV', 'V']);
    assert.deepEqual(handPickedLoop([0, 6, 5, 6], 'minor'), ['i', 'bVII', 'bVI', 'bVII']);
  });

  it('keeps a list of parseable symbols as given, uncoloured, in a new list', () => {
    const given = ['ii7', 'V', 'I', 'I'];
    const got = handPickedLoop(given, 'major');
    assert.deepEqual(got, given);
    assert.notEqual(got, given);
  });

  it('counts anything else as no hand-picked loop', () => {
    const bad = [null, undefined, [], 'I V vi IV', { 0: 'I' }, [0, 'V'], [1.5, 2], ['I', 'H'], ['I', null],
      ['\u266dVI'], [NaN], ['constructor']];
    for (const value of bad) assert.equal(handPickedLoop(value, 'major'), null, JSON.stringify(value));
  });
});

describe('progFor', () => {
  it('gives each section type its loop', () => {
    const loops = { verse: ['v'], chorus: ['c'], pre: ['p'], bridge: ['b'] };
    const want = {
      intro: 'v', verse: 'v', build: 'v', chorus: 'c', post: 'c', drop: 'c', outro: 'c', pre: 'p', bridge: 'b', breakdown: 'b'
    };
    for (const [type, loop] of Object.entries(want)) assert.deepEqual(progFor(loops, type), [loop], type);
  });
});
