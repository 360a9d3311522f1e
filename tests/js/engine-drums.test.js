'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts } = require('./helpers/load-scripts');
const { scriptedStream, constantStream } = require('./helpers/scripted-stream');
const { songContext, notesOf } = require('./helpers/song-context');

loadScripts('app/app/engine.js');
const { generate, DRUM } = Engine;
const { KITS, drumChoices, drummer, drumBar, writeDrums, rng } = Engine._internal;

const SPLIT = ['kick', 'snare', 'hats', 'perc'];

// A drummer over a hand-made form whose choices were drawn from `choiceDraw`;
// `grids` replaces chosen grids and `draws` scripts the bar draws.
function drumsFor({ grids = {}, draws, choiceDraw = 0.5, ...opts }) {
  const ctx = songContext({ parts: ['drums'], ...opts });
  const dr = drummer(ctx, constantStream(choiceDraw));
  Object.assign(dr.choice, grids);
  dr.r = draws === undefined ? constantStream(0.99) : scriptedStream(draws);
  return { ctx, dr };
}

// Plays one bar of one section and returns its hits.
function playBar(dr, ctx, secIndex, b) {
  const next = ctx.sections[secIndex + 1];
  const before = dr.hits.length;
  drumBar(dr, ctx.sections[secIndex], b, next ? next.type : null);
  return dr.hits.slice(before);
}

function steps(hits, note, t0 = 0) {
  return hits.filter((h) => h.n === note).map((h) => (h.t - t0) / 120);
}

function sortNotes(notes) {
  return notes.slice().sort((a, b) => a.t - b.t || a.n - b.n || a.v - b.v || a.d - b.d);
}

describe('drumChoices', () => {
  it('draws verse kick, chorus kick, verse hats, chorus hats, snare, open hats, percussion, then ghosts', () => {
    const r = scriptedStream([0, 0.2, 0.4, 0.9, 0, 0, 0.6, 0.7, 0.4]);
    const c = drumChoices(r, KITS.rnb);
    assert.deepEqual(c, {
      kickV: KITS.rnb.kick[0], kickC: KITS.rnb.kick[1], hatV: KITS.rnb.hat[1], hatC: KITS.rnb.hat[0],
      snare: KITS.rnb.snare[0], open: KITS.rnb.open[1], perc: KITS.rnb.perc[2], ghost: KITS.rnb.ghost[1]
    });
    assert.equal(r.used(), 9);
  });

  it('keeps the verse hats for the chorus on a test draw below 0.6, one draw fewer', () => {
    const r = scriptedStream([0, 0, 0.99, 0.59, 0, 0, 0]);
    const c = drumChoices(r, KITS.trap);
    assert.equal(c.hatC, c.hatV);
    assert.equal(r.used(), 7);
  });

  it('takes one draw per list a kit has', () => {
    // kit, draws with a constant 0.5 (chorus hats kept from the verse where there is no chorus list)
    const cases = [['pop', 7], ['boombap', 7], ['trap', 7], ['rnb', 8], ['house', 8], ['lofi', 7], ['rock', 7], ['country', 8], ['reggaeton', 7], ['afrobeats', 8]];
    for (const [kit, draws] of cases) {
      const r = constantStream(0.5);
      const c = drumChoices(r, KITS[kit]);
      assert.equal(r.used(), draws, kit);
      assert.equal(Boolean(c.clapOnly), kit === 'house', kit);
      assert.equal(Boolean(c.train), kit === 'country', kit);
      assert.equal(Boolean(c.conga), kit === 'afrobeats', kit);
    }
  });
});

describe('drumBar', () => {
  it('leaves a breakdown silent and takes no draw', () => {
    const { ctx, dr } = drumsFor({ genre: 'trap', form: [{ type: 'breakdown', bars: 2 }, { type: 'drop', bars: 1 }], draws: [] });
    assert.deepEqual(playBar(dr, ctx, 0, 1), []);
  });

  it('starts the kick halfway through an intro, plays no snare section there, and still fills in a band style', () => {
    const { ctx, dr } = drumsFor({ genre: 'rock', form: [{ type: 'intro', bars: 4 }, { type: 'verse', bars: 4 }], grids: { kickV: 'x.......x.......' } });
    const bars = [0, 1, 2, 3].map((b) => playBar(dr, ctx, 0, b));
    assert.deepEqual(bars.map((h) => steps(h, DRUM.kick, 0).length), [0, 0, 2, 2]);
    assert.deepEqual(bars.slice(0, 3).map((h) => steps(h, DRUM.snare).length), [0, 0, 0]);
    const fill = bars[3].filter((h) => h.n === DRUM.snare);
    assert.deepEqual(fill.map((h) => [(h.t - 3 * 1920) / 120, h.v]), [[12, 81], [13, 89], [14, 97], [15, 105]]);
    assert.ok(bars.every((h) => steps(h, DRUM.hat).length > 0), 'hats play throughout the intro');
  });

  it('layers claps on a Boom Bap chorus snare, ghost cells included, and claps early on every snare', () => {
    for (const [vibe, ghostClap] of [['dark', 1], ['hype', 8]]) {
      const { ctx, dr } = drumsFor({ genre: 'hiphop', vibe, form: [{ type: 'chorus', bars: 1 }], grids: { snare: '....x..o....x...' } });
      const hits = playBar(dr, ctx, 0, 0);
      const at = (note, t) => hits.filter((h) => h.n === note && h.t === t).map((h) => h.v);
      assert.deepEqual(at(DRUM.snare, 7 * 120 + 19), [vibe === 'dark' ? 45 : 56]);
      assert.deepEqual(at(DRUM.clap, 7 * 120 + 19), [ghostClap]);
      assert.deepEqual(at(DRUM.clap, 4 * 120 - 12), [vibe === 'dark' ? 87 : 98]);
      assert.deepEqual(at(DRUM.clap, 12 * 120 - 12).length, 1);
    }
  });

  it('drops the bar before a trap chorus out on a draw below 0.6', () => {
    const form = [{ type: 'verse', bars: 2 }, { type: 'chorus', bars: 1 }];
    const grids = { kickV: 'x.........x.....' };
    for (const [draw, dropped] of [[0.59, true], [0.6, false]]) {
      const { ctx, dr } = drumsFor({ genre: 'trap', form, grids, adventure: 0.5 });
      dr.r = constantStream(draw);
      const hits = playBar(dr, ctx, 0, 1);
      assert.deepEqual(steps(hits, DRUM.kick, 1920), dropped ? [0] : [0, 10]);
      assert.equal(hits.some((h) => h.n === DRUM.snare || h.n === DRUM.clap), !dropped);
    }
  });

  it('never drops out for kits outside trap, pop and R&B, and takes no draw for it', () => {
    const form = [{ type: 'verse', bars: 1 }, { type: 'chorus', bars: 1 }];
    const { ctx, dr } = drumsFor({ genre: 'hiphop', adventure: 0.5, form, grids: { snare: '....x.......x...' }, draws: [] });
    assert.equal(steps(playBar(dr, ctx, 0, 0), DRUM.snare).length, 2);
  });

  it('adds syncopated kicks on empty steps 3, 7 and 14 only above adventure 0.6', () => {
    const grids = { kickV: 'x.........x.....' };
    // adventure, draws, kick steps and levels
    const cases = [
      [0.6, [], [[0, 114], [10, 114]]],
      [1, [0.19, 0.2, 0.1], [[0, 114], [3, 96], [10, 114], [14, 96]]],
      [0.8, [0.09, 0.11, 0.5], [[0, 114], [3, 96], [10, 114]]]
    ];
    for (const [adventure, draws, want] of cases) {
      const { ctx, dr } = drumsFor({ genre: 'afrobeats', adventure, grids, draws, vibe: 'hype' });
      const kicks = playBar(dr, ctx, 0, 0).filter((h) => h.n === DRUM.kick);
      assert.deepEqual(kicks.map((h) => [Math.floor(h.t / 120), h.v - 8]), want, `adventure ${adventure}`);
      assert.equal(dr.r.used(), draws.length);
    }
    const house = drumsFor({ genre: 'house', adventure: 1, draws: [] });
    assert.equal(steps(playBar(house.dr, house.ctx, 0, 0), DRUM.kick).length, 4);
  });

  it('adds ghost snares on steps 7, 10 and 15 above adventure 0.5 in the Boom Bap, Lo-fi, Rock and Pop kits', () => {
    const draws = [0.9, 0.9, 0.9, 0.17, 0.175, 0.5]; // three for added kicks first
    const { ctx, dr } = drumsFor({ genre: 'lofi', adventure: 1, swing: 50, draws, grids: { snare: '....x.......x...', kickV: 'x...............' } });
    const ghosts = playBar(dr, ctx, 0, 0).filter((h) => h.n === DRUM.snare && h.v < 40);
    assert.deepEqual(ghosts.map((h) => [h.t, h.v]), [[840, 26]]); // 40 x 0.72 - 3
    assert.equal(dr.r.used(), 6);
    const calm = drumsFor({ genre: 'rock', adventure: 0.5, draws: [] });
    playBar(calm.dr, calm.ctx, 0, 0);
    assert.equal(calm.dr.r.used(), 0);
  });

  it('rolls trap hats without swing: offsets, lengths and falling levels by subdivision', () => {
    // draw for the subdivision pick, offsets, length, levels (step 7: 70 - (sub - k) x 4)
    const cases = [
      [0, [0, 60], 54, [62, 66]],
      [0.3, [0, 40, 80], 34, [58, 62, 66]],
      [0.5, [0, 30, 60, 90], 24, [54, 58, 62, 66]],
      [0.8, [0, 20, 40, 60, 80, 100], 14, [46, 50, 54, 58, 62, 66]]
    ];
    for (const [subDraw, offsets, length, levels] of cases) {
      const { ctx, dr } = drumsFor({ genre: 'trap', swing: 60, vibe: 'hype', adventure: 0, grids: { hatV: 'xxxxxxxxxxxxxxxx' }, form: [{ type: 'verse', bars: 4 }] });
      dr.r = scriptedStream([0.2, subDraw]); // odd bar: the roll step 7, then its subdivision
      const hats = playBar(dr, ctx, 0, 1).filter((h) => h.n === DRUM.hat).map((h) => ({ ...h, t: h.t - 1920 }));
      const rolled = hats.filter((h) => h.t >= 840 && h.t < 960);
      assert.deepEqual(rolled.map((h) => h.t - 840), offsets);
      assert.deepEqual(rolled.map((h) => [h.d, h.v - 8]), levels.map((v) => [length, v]));
      const plain = hats.filter((h) => h.t < 840 || h.t >= 960);
      assert.equal(plain.length, 15);
      assert.ok(plain.every((h) => h.t % 120 === 0 && h.d === 114), 'plain hats stay on the grid');
      assert.deepEqual(plain.slice(0, 2).map((h) => h.v - 8), [86, 70]);
    }
  });

  it('draws the roll steps: a test draw in even bars, a closing roll in the last bar', () => {
    const form = [{ type: 'verse', bars: 2 }];
    const grids = { hatV: '................' };
    // bar, draws, rolled steps
    const cases = [
      [0, [0.4], []],
      [0, [0.3, 0, 0], [6]],
      [1, [0.5, 0.9, 0, 0], [13, 14]],
      [1, [0.7, 0.9, 0], [14]]
    ];
    for (const [b, draws, rolled] of cases) {
      const { ctx, dr } = drumsFor({ genre: 'trap', adventure: 0.5, form, grids, draws });
      const hats = playBar(dr, ctx, 0, b).filter((h) => h.n === DRUM.hat);
      assert.deepEqual([...new Set(hats.map((h) => Math.floor((h.t - b * 1920) / 120)))], rolled, draws.join());
      assert.equal(dr.r.used(), draws.length);
    }
  });

  it('plays plain swung hats and the half-time kick in a trap bridge', () => {
    const { ctx, dr } = drumsFor({ genre: 'trap', swing: 60, form: [{ type: 'bridge', bars: 2 }], grids: { hatV: 'xxxxxxxxxxxxxxxx' }, draws: [] });
    const hits = playBar(dr, ctx, 0, 0);
    const hats = hits.filter((h) => h.n === DRUM.hat);
    assert.deepEqual(hats.slice(0, 4).map((h) => [h.t, h.v + 3]), [[0, 92], [144, 62], [240, 74], [384, 62]]);
    assert.deepEqual(steps(hits, DRUM.kick), [0, 8]);
    assert.deepEqual(steps(hits, DRUM.snare), [], 'no snare section in even bridge bars');
    assert.deepEqual(hits.filter((h) => h.n === DRUM.crash).map((h) => [h.t, h.d, h.v]), [[0, 960, 101]]);
    assert.equal(steps(playBar(dr, ctx, 0, 1), DRUM.snare, 1920).length, 1);
  });

  it('builds a snare roll over the last two bars of a pre-chorus and through a build section', () => {
    const pre = drumsFor({ genre: 'rock', adventure: 0.5, form: [{ type: 'pre', bars: 4 }, { type: 'chorus', bars: 1 }], draws: [] });
    const roll = (hits) => hits.filter((h) => h.n === DRUM.snare && h.d !== 108);
    const third = roll(playBar(pre.dr, pre.ctx, 0, 2));
    const fourth = roll(playBar(pre.dr, pre.ctx, 0, 3));
    assert.deepEqual([third.length, third[0].v, third[0].d, third[1].t - third[0].t], [16, 82, 112, 120]);
    assert.deepEqual([fourth.length, fourth[0].v, fourth[0].d, fourth[1].t - fourth[0].t], [32, 95, 52, 60]);
    assert.equal(roll(playBar(pre.dr, pre.ctx, 0, 1)).length, 0);
    const build = drumsFor({ genre: 'house', vibe: 'hype', form: [{ type: 'build', bars: 8 }, { type: 'drop', bars: 1 }] });
    const first = roll(playBar(build.dr, build.ctx, 0, 0));
    const last = roll(playBar(build.dr, build.ctx, 0, 7));
    assert.deepEqual([first.length, first[0].v, first[0].d], [4, 68, 472]);
    assert.deepEqual([last.length, last[0].v, last[0].d], [32, 112, 52]);
  });

  it('fills the last bar of band styles into a next section, outros excepted', () => {
    // section type, next type (null for the song end), fill expected
    const cases = [['verse', 'chorus', true], ['bridge', 'chorus', true], ['intro', 'verse', true], ['chorus', null, false], ['outro', 'verse', false]];
    for (const [type, next, fill] of cases) {
      const form = [{ type, bars: 2 }].concat(next ? [{ type: next, bars: 1 }] : []);
      const { ctx, dr } = drumsFor({ genre: 'country', form, grids: { train: '................', snare: '................' } });
      const snares = steps(playBar(dr, ctx, 0, 1), DRUM.snare, 1920);
      assert.deepEqual(snares, fill ? [12, 13, 14, 15] : [], `${type} before ${next}`);
    }
    const pop = drumsFor({ genre: 'pop', adventure: 0.5, form: [{ type: 'verse', bars: 1 }, { type: 'chorus', bars: 1 }], grids: { snare: '................' } });
    assert.deepEqual(steps(playBar(pop.dr, pop.ctx, 0, 0), DRUM.snare), []);
  });

  it('plays the country train beat outside big sections and the snare with claps in them', () => {
    const form = [{ type: 'verse', bars: 2 }, { type: 'chorus', bars: 1 }];
    const { ctx, dr } = drumsFor({ genre: 'country', form, grids: { train: 'o.oxo.o.o.oxo.o.' } });
    const verse = playBar(dr, ctx, 0, 0).filter((h) => h.n === DRUM.snare);
    assert.deepEqual(verse.map((h) => h.v + 3), [44, 44, 96, 44, 44, 44, 44, 96, 44, 44]);
    const chorus = playBar(dr, ctx, 1, 0);
    assert.deepEqual(steps(chorus, DRUM.snare, 2 * 1920), [4, 12]);
    assert.deepEqual(steps(chorus, DRUM.clap, 2 * 1920), [4, 12]);
  });

  it('gives house its own clap row and off-beat open hats in verses and big sections only', () => {
    const form = [{ type: 'intro', bars: 1 }, { type: 'verse', bars: 1 }, { type: 'build', bars: 1 }, { type: 'drop', bars: 1 }];
    const { ctx, dr } = drumsFor({ genre: 'house', swing: 50, form, grids: { clapOnly: '....x.......x..x' } });
    const bars = [0, 1, 2, 3].map((i) => playBar(dr, ctx, i, 0));
    assert.deepEqual(bars.map((h, i) => steps(h, DRUM.open, i * 1920)), [[], [2, 6, 10, 14], [], [2, 6, 10, 14]]);
    assert.deepEqual(bars[1].filter((h) => h.n === DRUM.open).map((h) => h.v), [81, 81, 81, 81]);
    assert.deepEqual(steps(bars[1], DRUM.clap, 1920), [4, 12, 15]);
    assert.deepEqual(steps(bars[1], DRUM.snare, 1920), []);
  });

  it('rides instead of hats in big rock sections and plays the open-hat grid there', () => {
    const { ctx, dr } = drumsFor({ genre: 'rock', form: [{ type: 'chorus', bars: 1 }], grids: { open: '..............x.' } });
    const hits = playBar(dr, ctx, 0, 0);
    assert.deepEqual(steps(hits, DRUM.ride), [0, 2, 4, 6, 8, 10, 12, 14]);
    assert.deepEqual(steps(hits, DRUM.hat), []);
    assert.deepEqual(hits.filter((h) => h.n === DRUM.open).map((h) => [h.t, h.v]), [[1680, 77]]);
  });

  it('crashes on the first bar of big sections, later verses and bridges', () => {
    // type, occurrence, crash expected
    const cases = [['chorus', 1, true], ['drop', 1, true], ['post', 1, true], ['verse', 2, true], ['bridge', 1, true],
      ['verse', 1, false], ['pre', 1, false], ['intro', 1, false], ['outro', 1, false], ['build', 1, false]];
    for (const [type, n, crash] of cases) {
      const form = n === 2 ? [{ type, bars: 1 }, { type, bars: 2 }] : [{ type, bars: 2 }];
      const { ctx, dr } = drumsFor({ genre: 'reggaeton', form });
      const index = form.length - 1;
      const t0 = ctx.sections[index].start * 1920;
      assert.deepEqual(playBar(dr, ctx, index, 0).filter((h) => h.n === DRUM.crash).map((h) => h.t - t0), crash ? [0] : [], `${type} ${n}`);
      assert.deepEqual(steps(playBar(dr, ctx, index, 1), DRUM.crash), []);
    }
  });

  it('softens every Lo-fi hit and keeps outro hats for the second half', () => {
    const { ctx, dr } = drumsFor({ genre: 'lofi', form: [{ type: 'outro', bars: 4 }], grids: { kickV: 'x...............' } });
    const bars = [0, 1, 2, 3].map((b) => playBar(dr, ctx, 0, b));
    assert.deepEqual(bars.map((h) => h.filter((x) => x.n === DRUM.kick).map((x) => x.v)), [[], [], [79], [79]]);
    assert.deepEqual(bars.map((h) => steps(h, DRUM.hat).length > 0), [false, false, true, true]);
  });

  it('adds the percussion layer where percussion plays, with congas in afrobeats', () => {
    const form = [{ type: 'verse', bars: 1 }, { type: 'verse', bars: 1 }];
    const { ctx, dr } = drumsFor({ genre: 'afrobeats', form, grids: { perc: 'oxooxoooxoooxooo', conga: '..x..x.x..x...x.' } });
    const first = playBar(dr, ctx, 0, 0);
    const second = playBar(dr, ctx, 1, 0);
    assert.deepEqual([steps(first, DRUM.shaker).length, steps(first, DRUM.conga).length], [0, 0]);
    assert.deepEqual(second.filter((h) => h.n === DRUM.shaker).slice(0, 2).map((h) => h.v), [43, 69]);
    assert.deepEqual(steps(second, DRUM.conga, 1920).map(Math.floor), [2, 5, 7, 10, 14]);
    assert.ok(second.filter((h) => h.n === DRUM.shaker || h.n === DRUM.conga).every((h) => h.cat === 'perc'));
  });
});

describe('drum routing', () => {
  const within = (notes, allowed) => notes.length > 0 && notes.every((n) => allowed.includes(n.n));

  it('sends every hit to its split part, or the drums part, or nowhere', () => {
    const form = [{ type: 'verse', bars: 2 }, { type: 'chorus', bars: 4 }];
    const run = (parts) => {
      const ctx = songContext({ genre: 'afrobeats', parts, form });
      writeDrums(ctx, rng(5));
      return ctx;
    };
    const all = run(['drums']);
    const split = run(SPLIT);
    assert.deepEqual(sortNotes(SPLIT.flatMap((k) => notesOf(split, k))), sortNotes(notesOf(all, 'drums')));
    assert.ok(within(notesOf(split, 'kick'), [DRUM.kick]));
    assert.ok(within(notesOf(split, 'snare'), [DRUM.snare, DRUM.clap, DRUM.rim]));
    assert.ok(within(notesOf(split, 'hats'), [DRUM.hat, DRUM.open, DRUM.crash, DRUM.ride]));
    assert.ok(within(notesOf(split, 'perc'), [DRUM.shaker, DRUM.conga]));
    const mixed = run(['drums', 'kick']);
    assert.deepEqual(notesOf(mixed, 'kick'), notesOf(split, 'kick'));
    assert.ok(notesOf(mixed, 'drums').every((n) => n.n !== DRUM.kick));
    const kickOnly = run(['kick', 'bass']);
    assert.deepEqual([...kickOnly.lists.keys()], ['kick']);
  });
});

describe('drums in a song', () => {
  it('gives the split parts exactly the hits of the one drums part, in every style', () => {
    for (const genre of Object.keys(Engine.GENRES)) {
      const opts = { genre, key: 4, structure: 'full', adventure: 0.9, humanize: 0, seeds: { drums: 77 } };
      const one = generate({ ...opts, tracks: [{ id: 'd', role: 'drums' }] }).parts[0].notes;
      const split = generate({ ...opts, tracks: SPLIT.map((role) => ({ id: role, role })) }).parts.flatMap((p) => p.notes);
      assert.ok(one.length > 0);
      assert.deepEqual(sortNotes(split), sortNotes(one), genre);
    }
  });

  it('puts the kit and its chosen grids into the signature', () => {
    const s = generate({ genre: 'hiphop', key: 0, tracks: [{ id: 'c', role: 'chords' }], seeds: { drums: 123 } });
    const c = drumChoices(rng(123), KITS.boombap);
    assert.deepEqual(s.sig.slice(4, 7), ['kickV:boombap' + c.kickV, 'kickC:boombap' + c.kickC, 'hat:boombap' + c.hatV]);
  });

  it('gives the loop song its crash, open hats and percussion, and no fill', () => {
    const s = generate({ genre: 'house', key: 0, structure: 'loop', tracks: [{ id: 'd', role: 'drums' }] });
    const notes = s.parts[0].notes;
    assert.ok(notes.some((n) => n.n === DRUM.crash && n.t === 0));
    assert.equal(notes.filter((n) => n.n === DRUM.crash).length, 1);
    assert.equal(notes.filter((n) => n.n === DRUM.open).length, 8 * 4);
    assert.ok(notes.some((n) => n.n === DRUM.shaker));
    const rock = generate({ genre: 'rock', key: 0, adventure: 0.5, structure: 'loop', humanize: 0, tracks: [{ id: 'd', role: 'drums' }] });
    const lastBar = rock.parts[0].notes.filter((n) => n.n === DRUM.snare && n.t >= 7 * 1920);
    assert.ok(lastBar.every((n) => [4, 12, 14].includes((n.t - 7 * 1920) / 120)));
  });
});
