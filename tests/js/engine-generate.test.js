'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts } = require('./helpers/load-scripts');

loadScripts('app/app/engine.js');
const { generate } = Engine;
const { readOptions, mergeSeeds, seedFor, rng, pickLoop, wpick, hashStr, PRE_LOOPS, BRIDGE_LOOPS } = Engine._internal;

const BASIC = [
  { id: 'drums', role: 'drums' }, { id: 'bass', role: 'bass' }, { id: 'chords', role: 'chords' }, { id: 'melody', role: 'melody' }
];
const PRODUCER = ['kick', 'snare', 'hats', 'perc', 'bass', 'chords', 'pad', 'melody', 'counter', 'arp']
  .map((role) => ({ id: role, role }));

function song(extra) {
  return generate({ genre: 'pop', key: 0, tracks: BASIC, ...extra });
}

function deepFreeze(o) {
  Object.values(o).forEach((v) => { if (v && typeof v === 'object') deepFreeze(v); });
  return Object.freeze(o);
}

describe('generate', () => {
  it('gives equal songs for equal options and leaves the options alone', () => {
    const opts = deepFreeze({
      genre: 'rnb', key: 3, bpm: 96, tracks: PRODUCER, seeds: { song: 5, chords: 6 },
      progVerse: ['ii7', 'V7', 'Imaj7', 'Imaj7'], octave: { bass: 1 }, chordOverrides: { 3: 'IV' }
    });
    assert.deepEqual(generate(opts), generate(opts));
  });

  it('lays the song object out field by field in order', () => {
    const s = generate({ genre: 'hiphop', key: 9, tracks: BASIC });
    assert.deepEqual(Object.keys(s), ['title', 'genre', 'genreName', 'key', 'keyName', 'mode', 'bpm', 'halfTime', 'bars',
      'sections', 'parts', 'progText', 'barSyms', 'form', 'recs', 'sig', 'suggestBpm']);
    assert.equal(s.genreName, 'Boom Bap');
    assert.equal(s.keyName, 'A minor');
    assert.equal(s.bpm, 90);
    assert.equal(s.recs.drums, 'Maschine 3 (boom bap kit)');
    assert.deepEqual(Object.keys(s.parts[0]), ['id', 'role', 'name', 'color', 'ch', 'octave', 'notes']);
    assert.equal(generate({ genre: 'pop', key: 3, tracks: BASIC }).keyName, 'Eb major');
  });

  it('makes the default song from seeds 11, 22, 33, 44, 55', () => {
    const s = generate({ genre: 'trap', key: 9, tracks: BASIC });
    assert.equal(s.title, 'Wild Frequency');
    assert.equal(s.suggestBpm, 138);
    assert.deepEqual(s, generate({ genre: 'trap', key: 9, tracks: BASIC, seeds: { song: 11, chords: 22, drums: 33, bass: 44, melody: 55 } }));
  });

  it('takes the title from the title seed, else from the song seed', () => {
    assert.equal(song({ seeds: { song: 0 } }).title, 'Neon Highway');
    assert.equal(song({ seeds: { song: null } }).title, 'Neon Highway');
    const plain = song({ seeds: { song: 7 } });
    const titled = song({ seeds: { song: 7, title: 0 } });
    assert.equal(titled.title, 'Neon Highway');
    const strip = (s) => ({ ...s, title: null, sig: s.sig.filter((t) => !t.startsWith('title:')) });
    assert.deepEqual(strip(titled), strip(plain));
    assert.ok(titled.sig.includes('title:Neon Highway'));
  });

  it('starts the signature with key, title and the two loops', () => {
    const s = generate({ genre: 'trap', key: 9, tracks: BASIC });
    assert.deepEqual(s.sig.slice(0, 4), ['key:9', 'title:Wild Frequency', 'loopV:i,i,i,i', 'loopC:i,bVI,bIII,bVII']);
  });

  it('refuses a style that is not its own', () => {
    for (const genre of ['toString', '__proto__', 'jazz', undefined]) {
      assert.throws(() => generate({ genre, key: 0, tracks: BASIC }), { message: 'unknown style ' + genre });
    }
  });
});

describe('reading the options', () => {
  it('reads swing: a usable number rounded into 50..75, else the style or the tight feel', () => {
    const cases = [
      [{ genre: 'pop', swing: 49.6 }, 50, 0],
      [{ genre: 'pop', swing: 80 }, 75, 60],
      [{ genre: 'pop', swing: '66' }, 66, 38],
      [{ genre: 'pop', swing: 62.5 }, 63, 31],
      [{ genre: 'rnb', swing: null, feel: 'tight' }, 54, 10],
      [{ genre: 'rnb', swing: '' }, 62, 29],
      [{ genre: 'rnb', swing: 'lots' }, 62, 29],
      [{ genre: 'hiphop' }, 58, 19],
      [{ genre: 'lofi', feel: 'tight' }, 54, 10],
      [{ genre: 'trap', feel: 'tight' }, 50, 0]
    ];
    for (const [opts, swing, ticks] of cases) {
      const ctx = readOptions({ key: 0, tracks: [], ...opts });
      assert.equal(ctx.swing, swing, JSON.stringify(opts));
      assert.equal(ctx.swingTicks, ticks, JSON.stringify(opts));
    }
  });

  it('swings only the odd sixteenth steps', () => {
    const ctx = readOptions({ genre: 'pop', key: 0, swing: 60, tracks: [] });
    assert.deepEqual([0, 1, 2, 3, 14, 15].map(ctx.sw), [0, 24, 0, 24, 0, 24]);
  });

  it('reads adventure: null or unusable 0.5, else clamped to 0..1', () => {
    const cases = [[undefined, 0.5], [null, 0.5], [1.7, 1], [-0.2, 0], [0.3, 0.3], ['0.9', 0.5], [NaN, 0.5], [Infinity, 0.5]];
    for (const [adventure, want] of cases) {
      assert.equal(readOptions({ genre: 'pop', key: 0, adventure, tracks: [] }).adv, want, String(adventure));
    }
  });

  it('takes the style mode for a missing or unknown mode', () => {
    const cases = [['trap', undefined, 'minor'], ['trap', '', 'minor'], ['trap', 'dorian', 'minor'], ['trap', 'major', 'major'],
      ['pop', 'minor', 'minor'], ['pop', null, 'major'], ['pop', 'Minor', 'major'], ['pop', 7, 'major']];
    for (const [genre, mode, want] of cases) assert.equal(readOptions({ genre, key: 0, mode, tracks: [] }).mode, want);
  });

  it('feels R&B in half time from 95 BPM, and trap always', () => {
    const cases = [['rnb', 95, true], ['rnb', 94.99, false], ['rnb', 120, true], ['trap', 70, true], ['pop', 140, false]];
    for (const [genre, bpm, want] of cases) assert.equal(generate({ genre, key: 0, bpm, tracks: BASIC }).halfTime, want);
  });

  it('uses the style tempo when the tempo is missing or unusable', () => {
    const cases = [[undefined, 140], [0, 140], [null, 140], [NaN, 140], [-20, 140], [97.25, 97.25]];
    for (const [bpm, want] of cases) assert.equal(generate({ genre: 'trap', key: 0, bpm, tracks: BASIC }).bpm, want);
  });

  it('reads the vibe: unknown vibes count as dark', () => {
    const cases = [['chill', 0.8, 90], ['dark', 0.95, 97], ['hype', 1.2, 108], ['toString', 0.95, 97], [undefined, 0.95, 97]];
    for (const [vibe, density, vel100] of cases) {
      const ctx = readOptions({ genre: 'pop', key: 0, vibe, tracks: [] });
      assert.equal(ctx.density, density);
      assert.equal(ctx.vel(100), vel100);
    }
    const hype = readOptions({ genre: 'pop', key: 0, vibe: 'hype', tracks: [] });
    const chill = readOptions({ genre: 'pop', key: 0, vibe: 'chill', tracks: [] });
    assert.deepEqual([hype.vel(0), hype.vel(125), chill.vel(5), chill.vel(-1.5)], [8, 127, 1, 1]);
    assert.equal(readOptions({ genre: 'pop', key: 0, vibe: 'dark', tracks: [] }).vel(82.5), 80); // 79.5 rounds up
  });

  it('keeps only requested tracks whose kind is one of its own', () => {
    const ctx = readOptions({
      genre: 'pop', key: 0,
      tracks: [{ id: 'a', role: 'toString' }, { id: 'b', role: 'kick' }, null, { id: 'c', role: '__proto__' }, { id: 'd', role: 'bass' }]
    });
    assert.deepEqual(ctx.tracks, [{ id: 'b', role: 'kick' }, { id: 'd', role: 'bass' }]);
    assert.equal(ctx.splitDrums, true);
    assert.equal(readOptions({ genre: 'pop', key: 0, tracks: BASIC }).splitDrums, false);
  });
});

describe('seeds', () => {
  it('lays given seed fields over the defaults, null included', () => {
    assert.deepEqual(mergeSeeds(undefined), { song: 11, chords: 22, drums: 33, bass: 44, melody: 55 });
    assert.deepEqual(mergeSeeds({ song: null, arp: 9, other: 1 }), { song: null, chords: 22, drums: 33, bass: 44, melody: 55, arp: 9 });
  });

  it('never passes a saved "__proto__" key through to the record', () => {
    const saved = JSON.parse('{"__proto__": {"song": 99, "polluted": true}, "chords": 5}');
    const s = mergeSeeds(saved);
    assert.equal(Object.getPrototypeOf(s), Object.prototype);
    assert.equal(s.song, 11);
    assert.equal(s.chords, 5);
    assert.equal({}.polluted, undefined);
  });

  it('gives each kind its own seed, its group seed or a derived one', () => {
    const seeds = mergeSeeds({ song: 1, chords: 2, drums: 3, melody: 4, bass: null, keys: 77, counter: null });
    const cases = [
      ['drums', 3], ['kick', 3], ['hats', 3], ['chords', 2], ['keys', 77],
      ['perc', 3 * 7 + 3], ['pad', 2 * 3 + 9], ['arp', 2 * 11 + 5], ['counter', 4 * 13 + 7],
      ['bass', hashStr('bass')]
    ];
    for (const [kind, want] of cases) assert.equal(seedFor(seeds, kind), want, kind);
  });

  it('wraps derived seeds into unsigned 32-bit values', () => {
    const seeds = mergeSeeds({ chords: 2 ** 31 - 1, drums: -1, melody: 'x' });
    assert.equal(seedFor(seeds, 'arp'), ((2 ** 31 - 1) * 11 + 5) % 2 ** 32);
    assert.equal(seedFor(seeds, 'perc'), 2 ** 32 - 4);
    assert.equal(seedFor(seeds, 'counter'), 7);
  });
});

describe('chord loops of a song', () => {
  it('draws verse, chorus, pre-chorus and bridge from the chords seed in that order', () => {
    const s = generate({ genre: 'trap', key: 0, tracks: BASIC, seeds: { chords: 123 } });
    const r = rng(123);
    const verse = pickLoop(r, 'trap', 'minor', false, null);
    const chorus = pickLoop(r, 'trap', 'minor', false, verse);
    const pre = wpick(r, PRE_LOOPS.minor);
    const bridge = wpick(r, BRIDGE_LOOPS.minor);
    const names = (loop) => loop.map((sym) => Engine.chordName(0, sym));
    assert.deepEqual(s.progText, { verse: { names: names(verse) }, chorus: { names: names(chorus) }, pre: { names: names(pre) }, bridge: { names: names(bridge) } });
  });

  it('plays the verse loop as the chorus of a loop song and takes three draws', () => {
    const s = generate({ genre: 'trap', key: 0, structure: 'loop', tracks: BASIC, seeds: { chords: 123 } });
    const r = rng(123);
    const verse = pickLoop(r, 'trap', 'minor', false, null);
    const pre = wpick(r, PRE_LOOPS.minor);
    assert.equal(s.sig[2], 'loopV:' + verse.join(','));
    assert.equal(s.sig[3], 'loopC:' + verse.join(','));
    assert.deepEqual(s.progText.pre.names, pre.map((sym) => Engine.chordName(0, sym)));
  });

  it('colours pre-chorus and bridge loops of a colouring style', () => {
    const s = generate({ genre: 'rnb', key: 0, mode: 'major', tracks: BASIC });
    for (const names of [s.progText.pre.names, s.progText.bridge.names]) {
      assert.ok(names.every((n) => /7/.test(n)), names.join(' '));
    }
  });

  it('turns an old degree list into symbols of the song mode', () => {
    const s = song({ progVerse: [0, 5, 3, 4] });
    assert.equal(s.sig[2], 'loopV:I,vi,IV,V');
    assert.deepEqual(s.progText.verse.names, ['C', 'Am', 'F', 'G']);
  });

  it('uses a hand-picked loop as given, uncoloured, also as the chorus of a loop song', () => {
    const s = generate({ genre: 'hiphop', key: 0, structure: 'loop', tracks: BASIC, progChorus: ['i', 'iv', 'v', 'i'] });
    assert.equal(s.sig[3], 'loopC:i,iv,v,i');
  });

  it('counts a hand-picked loop that is not usable as none', () => {
    const base = song({ seeds: { chords: 9 } });
    for (const bad of [[], ['I', 'H'], 'I V vi IV', [0, 'V'], [0.5], { 0: 'I' }, ['\u266dVII', 'I']]) {
      assert.deepEqual(song({ seeds: { chords: 9 }, progVerse: bad, progChorus: bad }), base, JSON.stringify(bad));
    }
  });
});

describe('assembly', () => {
  it('hands out engine channels in request order', () => {
    assert.deepEqual(song({}).parts.map((p) => p.ch), [9, 0, 1, 2]);
    assert.deepEqual(song({ tracks: PRODUCER }).parts.map((p) => p.ch), [9, 9, 9, 9, 0, 1, 2, 3, 4, 5]);
    const many = Array.from({ length: 16 }, (_, i) => ({ id: 'k' + i, role: 'keys' }));
    assert.deepEqual(song({ tracks: many }).parts.map((p) => p.ch), [0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 0]);
  });

  it('names and colours each part from its kind', () => {
    const [drums, bass] = song({}).parts;
    assert.deepEqual([drums.name, drums.color, bass.name, bass.color], ['Drums', '#f0a43a', 'Bass / 808', '#e5604f']);
  });

  it('reads the octave record through own properties only', () => {
    const octave = JSON.parse('{"__proto__": {"bass": 2}}');
    assert.deepEqual(song({ octave }).parts.map((p) => p.octave), [0, 0, 0, 0]);
    assert.deepEqual(song({ octave: { bass: 1, drums: 2, melody: -1 } }).parts.map((p) => p.octave), [0, 1, 0, -1]);
  });
});
