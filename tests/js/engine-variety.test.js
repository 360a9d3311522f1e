'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts } = require('./helpers/load-scripts');

loadScripts('app/app/engine.js');
const { generate, octaveThatFits, pickKey, suggestBpm, freshest, keptSeedGroups, rerollSeeds, SEED_GROUP, GENRES } = Engine;
const { repeatScore, ADJ, NOUN, SIG_WEIGHT } = Engine._internal;

function notesSpanning(lo, hi) {
  return [{ n: lo }, { n: Math.round((lo + hi) / 2) }, { n: hi }];
}

describe('octaveThatFits', () => {
  it('moves the wanted shift toward 0 until every note lies within 12..115', () => {
    const cases = [
      [[40, 100], 2, 1], [[40, 100], -3, -2], [[40, 80], 1.5, 2], [[40, 80], -2.5, -2],
      [[10, 50], 0, 0], [[10, 50], -1, 0], [[10, 50], 1, 1], [[60, 100], 2, 1], [[60, 104], 2, 0],
      [[40, 80], 'up', 0], [[40, 80], NaN, 0], [[40, 80], null, 0], [[40, 80], Infinity, 2]
    ];
    for (const [[lo, hi], want, got] of cases) {
      assert.equal(octaveThatFits(notesSpanning(lo, hi), want), got, `${lo}..${hi} want ${want}`);
    }
  });

  it('fits any shift for an empty list', () => {
    assert.equal(octaveThatFits([], -2), -2);
  });
});

describe('pickKey', () => {
  it('skips the first four keys to avoid, repeats counting once', () => {
    assert.equal(pickKey(() => 0.5, [9, 2, 9, 4, 7]), 6);
    assert.equal(pickKey(() => 0, [0, 1, 2, 3, 4]), 4);
    assert.equal(pickKey(() => 0.999, []), 11);
    assert.equal(pickKey(() => 0.5, undefined), 6);
  });

  it('calls the random function once', () => {
    let calls = 0;
    pickKey(() => { calls += 1; return 0.3; }, [1]);
    assert.equal(calls, 1);
  });
});

describe('suggestBpm', () => {
  it('derives a tempo within the style range from the song seed', () => {
    const cases = [['trap', 0, 140], ['trap', 11, 138], ['pop', 11, 113], ['rnb', 12345, 71], ['house', 1, 126]];
    for (const [genre, seed, want] of cases) assert.equal(suggestBpm(genre, seed), want, `${genre} ${seed}`);
  });

  it('stays within every style range and takes seeds as unsigned 32-bit values', () => {
    for (const genre of Object.keys(GENRES)) {
      const [lo, hi] = GENRES[genre].range;
      for (let seed = 0; seed < 200; seed++) {
        const bpm = suggestBpm(genre, seed * 7919);
        assert.ok(bpm >= lo && bpm <= hi, `${genre} ${seed}: ${bpm}`);
      }
    }
    assert.equal(suggestBpm('pop', -1), suggestBpm('pop', 4294967295));
    assert.equal(suggestBpm('pop', null), suggestBpm('pop', 0));
  });
});

describe('title words', () => {
  it('holds twenty words each, Static in both', () => {
    assert.equal(ADJ.length, 20);
    assert.equal(NOUN.length, 20);
    assert.equal(ADJ[18], 'Static');
    assert.equal(NOUN[6], 'Static');
  });

  it('names songs from the title or song seed', () => {
    const cases = [[{}, 'Wild Frequency'], [{ song: 0 }, 'Neon Highway'], [{ song: 11, title: 0 }, 'Neon Highway'],
      [{ title: 11 }, 'Wild Frequency']];
    for (const [seeds, want] of cases) {
      assert.equal(generate({ genre: 'pop', key: 0, tracks: [], seeds }).title, want, JSON.stringify(seeds));
    }
  });
});

describe('repeatScore', () => {
  const sig = ['key:9', 'title:Wild Frequency', 'loopV:i,i', 'loopC:i,bVI', 'kickV:trapx...', 'kickC:trapx.x.',
    'hat:trapxxxx', 'bass:808follow', 'comp:pad2', 'melV:3arch', 'melC:1rise'];

  it('weighs a signature repeated whole as 23', () => {
    assert.equal(Object.values(SIG_WEIGHT).reduce((a, b) => a + b, 0), 23);
    assert.equal(repeatScore(sig, [sig]), 23);
    assert.equal(repeatScore(sig, [['x'], sig]), 23 * 0.7);
  });

  it('counts only identical tokens, fading by 0.7 per step back, over eight songs', () => {
    assert.equal(repeatScore(sig, [['key:9', 'title:Other'], ['key:9']]), 3 + 3 * 0.7);
    assert.equal(repeatScore(sig, [['key:10', 'kickV:boombapx...']]), 0);
    const nine = Array.from({ length: 9 }, (_, i) => (i === 8 ? ['key:9'] : []));
    assert.equal(repeatScore(sig, nine), 0);
    assert.equal(repeatScore(['odd:1', 'nocolon'], [['odd:1', 'nocolon']]), 2);
  });

  it('treats unusable recent lists as nothing to repeat', () => {
    assert.equal(repeatScore(sig, null), 0);
    assert.equal(repeatScore(sig, ['key:9', null, { 0: 'key:9' }]), 0);
  });
});

describe('freshest', () => {
  // Candidate i repeats scores[i] tokens of weight 1 from the recent song.
  const recent = [Array.from({ length: 10 }, (_, j) => `x:${j}`)];
  function candidates(scores) {
    let i = 0;
    const draw = () => {
      const c = { id: i, song: { sig: Array.from({ length: scores[i] }, (_, j) => `x:${j}`).concat(['y:new']) } };
      i += 1;
      return c;
    };
    draw.count = () => i;
    return draw;
  }

  it('keeps the lowest score, the earlier candidate on a tie', () => {
    const draw = candidates([5, 3, 3, 4]);
    const best = freshest(4, draw, recent);
    assert.equal(best.id, 1);
    assert.equal(best.score, 3);
    assert.equal(draw.count(), 4);
  });

  it('stops at the first candidate that repeats nothing', () => {
    const draw = candidates([2, 0, 1, 1, 1, 1, 1, 1]);
    const best = freshest(8, draw, recent);
    assert.equal(best.id, 1);
    assert.equal(best.score, 0);
    assert.equal(draw.count(), 2);
  });

  it('scores real songs against the recent signatures', () => {
    const recent = [generate({ genre: 'trap', key: 9, tracks: [] }).sig];
    let seed = 0;
    const draw = () => ({ song: generate({ genre: 'trap', key: 9, tracks: [], seeds: { song: seed++ } }) });
    const best = freshest(8, draw, recent);
    assert.ok(best.score < 23);
    assert.equal(best.score, repeatScore(best.song.sig, recent));
  });
});

describe('SEED_GROUP and keptSeedGroups', () => {
  it('groups the drum kinds under drums', () => {
    assert.deepEqual(['drums', 'kick', 'snare', 'hats', 'perc', 'counter'].map((k) => SEED_GROUP[k]),
      ['drums', 'drums', 'drums', 'drums', 'perc', 'counter']);
  });

  it('keeps the groups a kept part depends on', () => {
    const cases = [
      [['bass'], 'trap', ['bass', 'song', 'chords', 'drums']],
      [['bass'], 'hiphop', ['bass', 'song', 'chords', 'drums']],
      [['bass'], 'pop', ['bass', 'song', 'chords']],
      [['hats'], 'pop', ['drums', 'song']],
      [['perc'], 'pop', ['perc', 'song', 'drums']],
      [['counter'], 'pop', ['counter', 'song', 'chords', 'melody']],
      [[], 'pop', []],
      [['toString', '__proto__', 'constructor'], 'pop', []],
      [['bass'], 'toString', ['bass', 'song', 'chords']]
    ];
    for (const [roles, genre, want] of cases) {
      assert.deepEqual([...keptSeedGroups(roles, genre)], want, `${roles} in ${genre}`);
    }
  });
});

describe('rerollSeeds', () => {
  function counter() {
    let n = 1000;
    return () => (n += 1);
  }

  it('pins kept derived seeds, renames the song and rerolls the rest', () => {
    const seeds = { song: 1, chords: 2, drums: 3, bass: 4, melody: 2 ** 31 - 1, perc: 9, keys: 8, pad: 7, arp: 6 };
    const out = rerollSeeds(seeds, new Set(['counter', 'song', 'chords', 'melody']), counter());
    assert.deepEqual(out, { song: 1, chords: 2, drums: 1002, bass: 1003, melody: 2 ** 31 - 1, counter: ((2 ** 31 - 1) * 13 + 7) % 2 ** 32, title: 1001 });
    assert.equal(seeds.counter, undefined);
  });

  it('keeps a kept derived seed of its own and the order of new seeds', () => {
    const out = rerollSeeds({ song: 1, chords: 2, drums: 3, bass: 4, melody: 5, arp: 77 }, new Set(['arp', 'chords']), counter());
    assert.deepEqual(out, { song: 1002, chords: 2, drums: 1003, bass: 1004, melody: 1005, arp: 77, title: 1001 });
  });

  it('pins a derived seed from the default group seed when that is missing', () => {
    const out = rerollSeeds({}, new Set(['keys']), counter());
    assert.equal(out.keys, 22 * 5 + 1);
  });

  it('copies a saved "__proto__" key as a plain field', () => {
    const saved = JSON.parse('{"__proto__": {"polluted": 1}, "song": 3}');
    const out = rerollSeeds(saved, new Set(['song']), counter());
    assert.equal(Object.getPrototypeOf(out), Object.prototype);
    assert.equal(out.song, 3);
    assert.equal(out.polluted, undefined);
    assert.deepEqual(Object.keys(out).sort(), ['__proto__', 'bass', 'chords', 'drums', 'melody', 'song', 'title']);
  });
});

describe('seed groups shape only their own parts', () => {
  const base = { genre: 'pop', key: 2, structure: 'full', adventure: 0.9, tracks: [{ id: 'chords', role: 'chords' }] };
  const seeds = { song: 100, chords: 200, drums: 300, bass: 400, melody: 500 };
  const plain = generate({ ...base, seeds });

  function changedFields(change) {
    const s = generate({ ...base, seeds: { ...seeds, ...change } });
    return Object.keys(s).filter((k) => JSON.stringify(s[k]) !== JSON.stringify(plain[k]));
  }

  it('moves title, form, the parts laid over it and suggested tempo with the song seed', () => {
    const shaped = ['title', 'bars', 'sections', 'parts', 'barSyms', 'form', 'sig', 'suggestBpm'];
    const seen = new Set();
    for (let song = 101; song < 110; song++) changedFields({ song }).forEach((k) => seen.add(k));
    assert.deepEqual([...seen].sort(), shaped.sort());
  });

  it('moves loops, bar chords and the chords part with the chords seed, and leaves the form', () => {
    const changed = changedFields({ chords: 201 });
    assert.deepEqual(changed, ['parts', 'progText', 'barSyms', 'sig']);
  });

  it('moves only the signature with the drums and bass seeds while neither part is asked for', () => {
    assert.deepEqual(changedFields({ drums: 1 }), ['sig']);
    assert.deepEqual(changedFields({ bass: 2 }), ['sig']);
  });

  it('moves only the title with the title seed', () => {
    assert.deepEqual(changedFields({ title: 7 }), ['title', 'sig']);
  });

  it('changes nothing with the percussion, keys, pad, arpeggio and counter-melody seeds while only chords are asked for', () => {
    for (const change of [{ perc: 1 }, { keys: 1 }, { pad: 1 }, { arp: 1 }, { counter: 1 }]) {
      assert.deepEqual(changedFields(change), [], JSON.stringify(change));
    }
  });

  it('moves only the melody tokens of the signature with the melody seed when no melody track is asked for', () => {
    const moved = generate({ ...base, seeds: { ...seeds, melody: 1 } });
    assert.deepEqual(changedFields({ melody: 1 }), ['sig']);
    assert.deepEqual(moved.sig.filter((t, i) => t !== plain.sig[i]).map((t) => t.split(':')[0]), ['melV', 'melC']);
  });
});
