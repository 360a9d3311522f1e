'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts } = require('./helpers/load-scripts');
const { scriptedStream, constantStream } = require('./helpers/scripted-stream');

loadScripts('app/app/engine.js');
const { generate } = Engine;
const { rng, drawnOrder, surprise, surpriseOptions, pushInto, sectionPush, sectionChords, chordAt } = Engine._internal;

const TRACKS = [{ id: 'chords', role: 'chords' }];

function syms(barSyms) {
  return barSyms.map((bar) => bar.map((e) => e.sym).join('|'));
}

function sectionBars(song, sec) {
  return syms(song.barSyms.slice(sec.start, sec.start + sec.bars));
}

describe('drawnOrder', () => {
  it('orders candidates as the worked examples say', () => {
    const cases = [
      [[1, 2, 3], [0.7, 0.3, 0.4, 0.6], [1, 3, 2]],
      [[1, 2, 3], [0.2, 0.1], [3, 2, 1]],
      [[1, 2, 3], [0.7, 0.8], [1, 2, 3]],
      [[1, 2], [0.2], [2, 1]],
      [[1, 2, 3, 4, 5, 6, 7], [0.9, 0.1, 0.2, 0.8, 0.3, 0.6, 0.7, 0.1, 0.9, 0.2, 0.4, 0.6, 0.5], [1, 4, 3, 6, 5, 2, 7]]
    ];
    for (const [items, draws, want] of cases) {
      const r = scriptedStream(draws);
      assert.deepEqual(drawnOrder(r, items), want, draws.join());
      assert.equal(r.used(), draws.length);
    }
  });

  it('takes no draw for fewer than two candidates', () => {
    assert.deepEqual(drawnOrder(scriptedStream([]), []), []);
    assert.deepEqual(drawnOrder(scriptedStream([]), [4]), [4]);
  });

  it('makes the same comparisons as the script engine sort with a random comparator', () => {
    for (let n = 2; n <= 7; n++) {
      const items = Array.from({ length: n }, (_, i) => i + 1);
      for (let seed = 0; seed < 300; seed++) {
        const viaSort = rng(seed);
        const ours = rng(seed);
        const sorted = items.slice().sort(() => viaSort() - 0.5);
        assert.deepEqual(drawnOrder(ours, items), sorted, `n ${n} seed ${seed}`);
        assert.equal(ours(), viaSort(), `n ${n} seed ${seed}: same number of draws`);
      }
    }
  });
});

describe('surpriseOptions', () => {
  it('offers the borrowed and secondary chords of each rule in rule order', () => {
    // mode, current, following, first draw, options
    const cases = [
      ['major', 'V', 'vi', 0, ['III7']],
      ['major', 'V', 'vimaj7', 0, ['III7']],
      ['major', 'vi', 'vi7', 0, []],
      ['major', 'I', 'IV', 0, ['I7']],
      ['major', 'I', 'V7', 0, ['II7']],
      ['major', 'V', 'V', 0, []],
      ['major', 'IV', 'I', 0, ['iv', 'bVI']],
      ['major', 'IV7', 'I', 0.6, ['iv', 'bVII']],
      ['major', 'IVmaj7', 'I', 0, ['bVI']], // "maj7" begins with "m"
      ['major', 'iv7', 'V', 0, ['II7']],
      ['major', 'ii', 'vi', 0, ['III7']],
      ['minor', 'v', 'i', 0, ['V']],
      ['minor', 'bVII', 'i7', 0.9, ['V7']],
      ['minor', 'iv9', 'bVII', 0, ['IV']],
      ['minor', 'IVmaj7', 'bVII', 0, ['IV']],
      ['minor', 'IV', 'i', 0, []],
      ['minor', 'bVImaj7', 'v', 0, ['bII']],
      ['minor', 'v', 'bVI', 0, []]
    ];
    for (const [mode, cur, fol, draw, want] of cases) {
      const r = constantStream(draw);
      assert.deepEqual(surpriseOptions(r, mode, cur, fol), want, `${cur} before ${fol} in ${mode}`);
      const twoWay = (mode === 'major' && want.some((s) => s.startsWith('bV'))) || (mode === 'minor' && want.some((s) => s.startsWith('V')));
      assert.equal(r.used(), twoWay ? 1 : 0, `${cur} before ${fol}: draws`);
    }
  });
});

describe('surprise', () => {
  const chunk = ['I', 'V', 'vi', 'IV'];

  it('spends the budget on the first candidates that have an option', () => {
    const cases = [
      // ordering draws, then the draws of the options and the pick
      ['candidate 1 first', [0.7, 0.8, 0], ['I', 'III7', 'vi', 'IV']],
      ['candidate 3 first', [0.2, 0.1, 0.9, 0.6], ['I', 'V', 'vi', 'bVII']],
      ['candidate 2 has no option', [0.2, 0.7, 0.6, 0], ['I', 'III7', 'vi', 'IV']]
    ];
    for (const [name, draws, want] of cases) {
      const r = scriptedStream(draws);
      assert.deepEqual(surprise(r, chunk, 'major', 0.5, 'I'), want, name);
      assert.equal(r.used(), draws.length, name);
    }
  });

  it('still orders the candidates when the budget is 0', () => {
    const r = scriptedStream([0.7, 0.8]);
    assert.deepEqual(surprise(r, chunk, 'major', 0.29, 'I'), chunk);
    assert.equal(r.used(), 2);
  });

  it('sets the budget by adventure: 0 below 0.3, 1 below 0.72, else 2', () => {
    // Every candidate of I I I I before I7... has an option in minor: bVI -> bII.
    const prog = ['bVI', 'bVI', 'bVI', 'bVI'];
    const cases = [[0.29, 0], [0.3, 1], [0.71, 1], [0.72, 2], [1, 2]];
    for (const [adv, want] of cases) {
      const out = surprise(constantStream(0.7), prog, 'minor', adv, 'i');
      assert.equal(out.filter((s) => s === 'bII').length, want, `adventure ${adv}`);
      assert.equal(out[0], 'bVI');
    }
  });

  it('reads the following chord as replaced earlier in the walk', () => {
    // Order 2, 1, 3: IV before I becomes bVI, so I before it no longer offers I7.
    const r = scriptedStream([0.2, 0.7, 0.6, 0, 0.9]);
    assert.deepEqual(surprise(r, ['I', 'I', 'IV', 'I'], 'major', 1, 'I'), ['I', 'I', 'bVI', 'I']);
    assert.equal(r.used(), 5);
  });

  it('returns a new list', () => {
    const prog = ['I', 'V'];
    assert.notEqual(surprise(constantStream(0.7), prog, 'major', 0, 'I'), prog);
  });
});

describe('pushInto', () => {
  it('picks a pair by the root of the chord it leads into', () => {
    const cases = [
      ['major', 'I', 0, ['IV', 'V']], ['major', 'Imaj7', 0.5, ['ii', 'V']], ['major', 'I', 0.9, ['bVI', 'bVII']],
      ['major', 'vi', 0.6, ['ii', 'V']], ['major', 'IV', 0, ['I', 'I7']], ['major', 'V', 0.5, ['vi', 'ii']],
      ['major', 'ii', 0.9, ['IV', 'VI7']],
      ['minor', 'i', 0.6, ['iv', 'V']], ['minor', 'bVI', 0, ['bVII', 'bIII']], ['minor', 'iv7', 0.5, ['bVII', 'i']],
      ['minor', 'bVII', 0, ['iv', 'bVI']], ['minor', 'bIII', 0.9, ['bVI', 'bVII']],
      ['dorian', 'i', 0, ['bVI', 'bVII']]
    ];
    for (const [mode, target, draw, want] of cases) {
      const r = constantStream(draw);
      assert.deepEqual(pushInto(r, mode, target), want, `${target} in ${mode}`);
      assert.equal(r.used(), 1);
    }
  });

  it('gives no push and takes no draw for a root the table does not list', () => {
    for (const [mode, target] of [['major', 'iii'], ['minor', 'v'], ['major', 'bVII'], ['minor', 'ii\u00b0']]) {
      const r = scriptedStream([]);
      assert.equal(pushInto(r, mode, target), null);
    }
  });
});

describe('sectionPush', () => {
  const ctx = { mode: 'major', g: { sev: false } };
  const verse = { type: 'verse', n: 1 };
  const chorus = { type: 'chorus', n: 1 };

  it('tests a verse before a chorus with one draw, and asks for a push below 0.35', () => {
    const cases = [
      [verse, chorus, 'I', [0.2, 0], ['IV', 'V'], 2],
      [verse, chorus, 'I', [0.35], null, 1],
      [verse, chorus, 'iii', [0.1], null, 1],
      [verse, { type: 'pre' }, 'I', [], null, 0],
      [verse, { type: 'outro' }, 'I', [], null, 0],
      [verse, undefined, 'I', [], null, 0],
      [{ type: 'pre' }, chorus, 'I', [0.5], ['ii', 'V'], 1],
      [{ type: 'chorus' }, { type: 'chorus' }, 'I', [], null, 0],
      [{ type: 'bridge' }, chorus, 'I', [], null, 0]
    ];
    for (const [sec, next, following, draws, want, used] of cases) {
      const r = scriptedStream(draws);
      assert.deepEqual(sectionPush(ctx, r, sec, next, following), want, `${sec.type} before ${next && next.type}`);
      assert.equal(r.used(), used);
    }
  });

  it('colours the push of a colouring style', () => {
    const boomBap = { mode: 'minor', g: { sev: true } };
    assert.deepEqual(sectionPush(boomBap, constantStream(0), { type: 'pre' }, chorus, 'i'), ['bVImaj7', 'bVII']);
    assert.deepEqual(sectionPush(boomBap, constantStream(0.6), { type: 'pre' }, chorus, 'i'), ['iv7', 'V7']);
  });
});

describe('sectionChords', () => {
  const ctx = { mode: 'major', adv: 1, isLoop: false, pickedVerse: false, pickedChorus: false };
  const base = ['I', 'I', 'I', 'I', 'I', 'I', 'I', 'V'];

  it('follows each chunk with the next section\'s first chord, not the next chunk', () => {
    const bars = sectionChords(ctx, constantStream(0.6), { type: 'post', n: 1, bars: 16 }, base, 'vi', null);
    assert.equal(bars.length, 16);
    assert.deepEqual([bars[7][0].sym, bars[15][0].sym], ['III7', 'III7']);
    assert.deepEqual(bars[0], [{ sym: 'I', at: 0, len: 16 }]);
  });

  it('leaves the push bar out of the last chunk and leads into the first push chord', () => {
    const bars = sectionChords(ctx, constantStream(0.6), { type: 'post', n: 1, bars: 8 }, base, 'I', ['vi', 'V']);
    assert.equal(bars[6][0].sym, 'III7');
    assert.deepEqual(bars[7], [{ sym: 'vi', at: 0, len: 8 }, { sym: 'V', at: 8, len: 8 }]);
  });

  it('keeps calm sections and chunks free of surprises without drawing', () => {
    const calm = [
      [ctx, { type: 'verse', n: 1, bars: 8 }],
      [ctx, { type: 'intro', n: 1, bars: 4 }],
      [ctx, { type: 'outro', n: 1, bars: 4 }],
      [ctx, { type: 'build', n: 1, bars: 8 }],
      [ctx, { type: 'breakdown', n: 1, bars: 8 }],
      [{ ...ctx, isLoop: true }, { type: 'chorus', n: 1, bars: 8 }],
      [{ ...ctx, pickedVerse: true }, { type: 'verse', n: 2, bars: 8 }],
      [{ ...ctx, pickedChorus: true }, { type: 'chorus', n: 2, bars: 8 }]
    ];
    for (const [c, sec] of calm) {
      const bars = sectionChords(c, scriptedStream([]), sec, base, 'vi', null);
      assert.deepEqual(bars.map((b) => b[0].sym), base.slice(0, sec.bars), sec.type);
    }
  });

  it('still surprises a post-chorus or drop under a hand-picked chorus loop', () => {
    const c = { ...ctx, pickedChorus: true };
    for (const type of ['post', 'drop']) {
      const bars = sectionChords(c, constantStream(0.6), { type, n: 1, bars: 8 }, base, 'vi', null);
      assert.equal(bars[7][0].sym, 'III7', type);
    }
  });

  it('halves the adventure in verses', () => {
    const prog = ['bVI', 'bVI', 'bVI', 'bVI'];
    const minor = { ...ctx, mode: 'minor' };
    const count = (c, type) => sectionChords(c, constantStream(0.7), { type, n: 2, bars: 4 }, prog, 'i', null)
      .filter((b) => b[0].sym === 'bII').length;
    assert.equal(count({ ...minor, adv: 1 }, 'verse'), 1);
    assert.equal(count({ ...minor, adv: 0.59 }, 'verse'), 0);
    assert.equal(count({ ...minor, adv: 0.6 }, 'verse'), 1);
    assert.equal(count({ ...minor, adv: 1 }, 'chorus'), 2);
  });
});

describe('bar chords of a song', () => {
  it('pushes every pre-chorus into a chorus its push table knows', () => {
    const s = generate({ genre: 'pop', key: 0, tracks: TRACKS, progChorus: ['I', 'V', 'vi', 'IV'], seeds: { song: 1 } });
    const pres = s.sections.filter((sec) => sec.type === 'pre');
    assert.ok(pres.length > 0, s.form);
    for (const pre of pres) {
      const last = s.barSyms[pre.start + pre.bars - 1];
      assert.deepEqual(last.map((e) => [e.at, e.len]), [[0, 8], [8, 8]]);
      assert.ok(['IV|V', 'ii|V', 'bVI|bVII'].includes(last.map((e) => e.sym).join('|')));
    }
  });

  it('pushes a Boom Bap verse into i with a coloured pair', () => {
    const seen = new Set();
    for (let chords = 0; chords < 60; chords++) {
      const s = generate({ genre: 'hiphop', key: 0, tracks: TRACKS, progChorus: ['i', 'iv', 'v', 'i'], seeds: { chords } });
      for (const sec of s.sections) {
        const last = s.barSyms[sec.start + sec.bars - 1];
        if (last.length === 2) seen.add(`${sec.type} ${last.map((e) => e.sym).join(' ')}`);
      }
    }
    assert.deepEqual([...seen].sort(), ['verse bVImaj7 bVII', 'verse iv7 V7']);
  });

  it('keeps intros, outros, the first verse and the whole loop song on their loop chords', () => {
    for (let chords = 0; chords < 20; chords++) {
      const s = generate({ genre: 'pop', key: 0, tracks: TRACKS, adventure: 1, structure: 'full', seeds: { chords } });
      const loopOf = (type) => s.sig[type === 'verse' || type === 'intro' ? 2 : 3].split(':')[1].split(',');
      for (const sec of s.sections.filter((x) => x.type === 'intro' || x.type === 'outro' || (x.type === 'verse' && x.n === 1))) {
        const got = sectionBars(s, sec).map((b) => b.split('|')[0]);
        const loop = loopOf(sec.type);
        got.forEach((sym, b) => {
          const pushBar = b === sec.bars - 1 && s.barSyms[sec.start + b].length === 2;
          if (!pushBar) assert.equal(sym, loop[b % loop.length], `${sec.type} bar ${b}`);
        });
      }
      const loopSong = generate({ genre: 'pop', key: 0, tracks: TRACKS, adventure: 1, structure: 'loop', seeds: { chords } });
      const loop = loopSong.sig[2].split(':')[1].split(',');
      assert.deepEqual(syms(loopSong.barSyms), [...loop, ...loop]);
    }
  });

  it('gives later choruses surprise chords at high adventure but none at 0.25', () => {
    let surprised = 0;
    for (let chords = 0; chords < 20; chords++) {
      for (const adventure of [0.25, 1]) {
        const s = generate({ genre: 'pop', key: 0, tracks: TRACKS, adventure, seeds: { chords } });
        const loop = s.sig[3].split(':')[1].split(',');
        for (const sec of s.sections.filter((x) => x.type === 'chorus')) {
          const changed = sectionBars(s, sec).filter((b, i) => b !== loop[i % loop.length]).length;
          if (adventure === 0.25) assert.equal(changed, 0);
          else surprised += changed;
        }
      }
    }
    assert.ok(surprised > 0);
  });
});

describe('hand-picked chords', () => {
  const base = { genre: 'pop', key: 0, tracks: TRACKS, structure: 'short', seeds: { song: 1, chords: 2 } };
  const plain = generate(base);
  const pushBar = plain.barSyms.findIndex((bar) => bar.length === 2);
  const plainBar = plain.barSyms.findIndex((bar, i) => i > 0 && bar.length === 1);

  function changedBars(overrides) {
    const s = generate({ ...base, chordOverrides: overrides });
    const out = {};
    s.barSyms.forEach((bar, i) => {
      const was = plain.barSyms[i].map((e) => e.sym).join('|');
      const now = bar.map((e) => e.sym).join('|');
      if (now !== was) out[i] = now;
    });
    return out;
  }

  it('replaces the chord of a bar or a push slot, keeping its timing', () => {
    assert.ok(pushBar > 0 && plainBar > 0);
    assert.deepEqual(changedBars({ [plainBar]: 'bVII' }), { [plainBar]: 'bVII' });
    const s = generate({ ...base, chordOverrides: { [`${pushBar}.1`]: 'V7' } });
    assert.deepEqual(s.barSyms[pushBar][1], { sym: 'V7', at: 8, len: 8 });
    assert.equal(s.barSyms[pushBar][0].sym, plain.barSyms[pushBar][0].sym);
  });

  it('reads keys as bar or bar.slot, leading zeros allowed, and skips the rest', () => {
    const bar = plainBar;
    const cases = [
      [{ [bar]: 'I+' }, { [bar]: 'I+' }],
      [{ [`${bar}.0`]: 'I+' }, { [bar]: 'I+' }],
      [{ [`0${bar}`]: 'I+' }, { [bar]: 'I+' }],
      [{ [`${bar}.1`]: 'I+' }, {}],
      [{ [`${bar}.12`]: 'I+' }, {}],
      [{ '-1': 'I+' }, {}],
      [{ [`${bar}.a`]: 'I+' }, {}],
      [{ [` ${bar}`]: 'I+' }, {}],
      [{ [bar]: 4 }, {}],
      [{ [bar]: 'H' }, {}],
      [{ [bar]: '\u266dVII' }, {}],
      [{ 9999: 'I+' }, {}],
      [{ constructor: 'I+', toString: 'I+' }, {}]
    ];
    for (const [overrides, want] of cases) assert.deepEqual(changedBars(overrides), want, JSON.stringify(overrides));
  });

  it('walks keys as the script engine orders them: plain whole numbers first, then in insertion order', () => {
    const bar = plainBar;
    assert.deepEqual(changedBars({ [`${bar}.0`]: 'Isus4', [bar]: 'I+' }), { [bar]: 'Isus4' });
    assert.deepEqual(changedBars({ [`0${bar}`]: 'Iadd9', [bar]: 'I+' }), { [bar]: 'Iadd9' });
    assert.deepEqual(changedBars({ [`${bar}.0`]: 'Isus4', [`0${bar}`]: 'Iadd9' }), { [bar]: 'Iadd9' });
  });

  it('takes no draws, so other bars keep their chords', () => {
    const s = generate({ ...base, adventure: 1, chordOverrides: { 1: 'iii', 2: 'bVI' } });
    const p = generate({ ...base, adventure: 1 });
    s.barSyms.forEach((bar, i) => { if (i !== 1 && i !== 2) assert.deepEqual(bar, p.barSyms[i]); });
  });

  it('ignores an override record that is not an object', () => {
    for (const overrides of [null, 'x', 5]) assert.deepEqual(changedBars(overrides), {});
  });
});

describe('chordAt', () => {
  const barChord = [
    [{ sym: 'I', at: 0, len: 16 }],
    [{ sym: 'IV', at: 0, len: 8 }, { sym: 'V', at: 8, len: 8 }]
  ];

  it('answers the chord sounding at a step', () => {
    const cases = [[0, 0, 'I'], [0, 15, 'I'], [1, 0, 'IV'], [1, 7, 'IV'], [1, 8, 'V'], [1, 15, 'V']];
    for (const [b, s, want] of cases) assert.equal(chordAt(barChord, b, s), want, `bar ${b} step ${s}`);
  });
});
