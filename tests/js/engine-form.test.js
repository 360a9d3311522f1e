'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts } = require('./helpers/load-scripts');
const { scriptedStream } = require('./helpers/scripted-stream');

loadScripts('app/app/engine.js');
const { GENRES, generate } = Engine;
const { buildForm, sectionsOf, lastPeak } = Engine._internal;

// Draws that steer the template choice: hiphop takes chorus-first below 0.3,
// pop walks vpc 35, vc 25, first 20, post 20.
const TEMPLATE = {
  chorusFirst: ['hiphop', [0.1]],
  verseFirst: ['hiphop', [0.5]],
  edm: ['house', []],
  loop: ['lofi', []],
  afro: ['afrobeats', []],
  band: ['rock', []],
  vpc: ['pop', [0.1]],
  vc: ['pop', [0.4]],
  first: ['pop', [0.7]],
  post: ['pop', [0.9]]
};

function text(form) {
  return form.map((e) => `${e.type} ${e.bars}`).join(', ');
}

function bars(form) {
  return form.reduce((s, e) => s + e.bars, 0);
}

function formOf(template, structure, bpm, bias = 0) {
  const [genre, draws] = TEMPLATE[template];
  const r = scriptedStream(draws);
  const form = buildForm(r, GENRES[genre], structure, bpm, bias);
  assert.equal(r.used(), draws.length, `${template} should take ${draws.length} draws`);
  return form;
}

describe('buildForm', () => {
  it('makes one 8-bar chorus for the loop structure without a draw', () => {
    for (const genre of Object.keys(GENRES)) {
      assert.equal(text(buildForm(scriptedStream([]), GENRES[genre], 'loop', 120, 0)), 'chorus 8');
    }
  });

  it('keeps a short song up to its second chorus and adds an outro', () => {
    const cases = [
      ['chorusFirst', 'intro 4, chorus 8, verse 16, chorus 8, outro 4', 40],
      ['verseFirst', 'intro 4, verse 8, chorus 8, verse 8, chorus 8, outro 4', 40],
      ['band', 'intro 4, verse 8, chorus 8, verse 8, chorus 8, outro 4', 40],
      ['loop', 'intro 4, verse 8, chorus 8, verse 8, chorus 8, outro 4', 40],
      ['vc', 'intro 4, verse 8, chorus 8, verse 8, chorus 8, outro 4', 40],
      ['edm', 'intro 16, verse 16, build 8, drop 16, build 8, drop 16, outro 8', 88],
      ['afro', 'intro 4, chorus 8, verse 16, chorus 8, outro 4', 40],
      ['vpc', 'intro 4, verse 8, pre 4, chorus 8, verse 8, pre 4, chorus 8, outro 4', 48],
      ['first', 'chorus 8, verse 8, pre 4, chorus 8, outro 4', 32],
      ['post', 'intro 4, verse 8, pre 4, chorus 8, post 4, verse 8, pre 4, chorus 8, outro 4', 52]
    ];
    for (const [template, want, total] of cases) {
      for (const bpm of [60, 120, 200]) {
        const form = formOf(template, 'short', bpm);
        assert.equal(text(form), want, template);
        assert.equal(bars(form), total, template);
      }
    }
  });

  it('grows and shrinks a full song toward 160 to 225 seconds', () => {
    const cases = [
      ['verseFirst', 140, 0.1, 96, /bridge 8, chorus 8, chorus 8, chorus 8, chorus 8, outro 4$/],
      ['chorusFirst', 160, 0.1, 112, /chorus 8, chorus 8, chorus 8, chorus 8, chorus 8, chorus 8, chorus 8, outro 4$/],
      ['vpc', 118, 0, 80, /^intro 4, verse 16, pre 4, chorus 8, verse 16, pre 4,/],
      ['post', 118, 0, 80, /^intro 4, verse 16, pre 4, chorus 8, post 4, verse 8,/],
      ['vc', 60, 0, 56, /^intro 4, verse 8, chorus 8, verse 8, chorus 8, bridge 8,/],
      ['first', 60, 0, 60, /^chorus 8, verse 8, pre 4, chorus 8, verse 8, pre 4, chorus 8, chorus 8, outro 4$/],
      ['post', 60, 0, 64, /chorus 8, post 4, chorus 8, post 4$/],
      ['edm', 120, 0, 96, /^intro 16, verse 16, build 8, drop 16, breakdown 8, build 8, drop 16, outro 8$/],
      ['edm', 128, 0, 96, /breakdown 8/]
    ];
    for (const [template, bpm, bias, total, shape] of cases) {
      const form = formOf(template, 'full', bpm, bias);
      assert.equal(bars(form), total, `${template} at ${bpm}`);
      assert.match(text(form), shape, `${template} at ${bpm}`);
    }
  });

  it('grows a house song by drops after the last drop', () => {
    const form = formOf('edm', 'full', 200);
    assert.match(text(form), /drop 16, drop 8, drop 8, drop 8, drop 8, drop 8, outro 8$/);
  });

  it('treats any structure other than loop and short as a full song', () => {
    for (const structure of ['full', 'long', 'anything']) {
      assert.equal(bars(formOf('verseFirst', structure, 140, 0.1)), 96);
    }
  });

  it('picks the chorus-first hiphop template more often for trap', () => {
    assert.equal(text(buildForm(scriptedStream([0.35]), GENRES.trap, 'short', 140, 0.1)).slice(0, 15), 'intro 4, chorus');
    assert.equal(text(buildForm(scriptedStream([0.35]), GENRES.hiphop, 'short', 90, 0)).slice(0, 15), 'intro 4, verse ');
  });
});

describe('sectionsOf', () => {
  it('numbers sections by type and counts bars from 0', () => {
    const sections = sectionsOf(formOf('band', 'full', 100));
    assert.deepEqual(sections.slice(0, 3), [
      { type: 'intro', start: 0, bars: 4, n: 1 },
      { type: 'verse', start: 4, bars: 16, n: 1 },
      { type: 'chorus', start: 20, bars: 8, n: 1 }
    ]);
    const choruses = sections.filter((s) => s.type === 'chorus').map((s) => s.n);
    assert.deepEqual(choruses, [1, 2, 3]);
    assert.equal(sections[sections.indexOf(sections.find((s) => s.type === 'bridge')) + 1].n, 3);
  });

  it('finds the last chorus or drop', () => {
    assert.equal(lastPeak(sectionsOf(formOf('band', 'full', 100))), 6);
    assert.equal(lastPeak(sectionsOf(formOf('edm', 'short', 124))), 5);
    assert.equal(lastPeak(sectionsOf(formOf('post', 'full', 118))), 10);
  });
});

describe('the form of a song', () => {
  const base = { genre: 'trap', key: 0, tracks: [], structure: 'full', seeds: { song: 3 } };

  it('carries sections, bars and the form text', () => {
    const s = generate({ ...base, structure: 'loop' });
    assert.deepEqual(s.sections, [{ type: 'chorus', start: 0, bars: 8, n: 1 }]);
    assert.equal(s.bars, 8);
    assert.equal(s.form, 'chorus 8');
    const full = generate(base);
    assert.equal(full.bars, full.sections.reduce((n, sec) => n + sec.bars, 0));
    assert.equal(full.form, full.sections.map((sec) => `${sec.type} ${sec.bars}`).join(', '));
  });

  it('lays the form out at formBpm when it is a usable tempo of 20 or more', () => {
    const at70 = generate({ ...base, bpm: 70 });
    const at140 = generate({ ...base, bpm: 140 });
    assert.notEqual(at70.form, at140.form);
    assert.equal(generate({ ...base, bpm: 140, formBpm: 70 }).form, at70.form);
    assert.equal(generate({ ...base, bpm: 140, formBpm: '70' }).form, at70.form);
    for (const formBpm of [0, '', 19.9, null, 'fast', NaN]) {
      assert.equal(generate({ ...base, bpm: 140, formBpm }).form, at140.form, String(formBpm));
    }
  });

  it('gives the short form for an empty structure', () => {
    for (const structure of [undefined, null, '']) {
      assert.equal(generate({ ...base, structure }).form, generate({ ...base, structure: 'short' }).form);
    }
  });
});
