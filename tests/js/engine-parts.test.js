'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts } = require('./helpers/load-scripts');

loadScripts('app/app/engine.js');
const { generate } = Engine;

const ALL = ['drums', 'bass', 'chords', 'keys', 'pad', 'melody', 'counter', 'arp'];
const SONGS = [
  { genre: 'trap', key: 9, structure: 'full', adventure: 0.9, seeds: { song: 3, chords: 4, drums: 5, bass: 6, melody: 7 } },
  { genre: 'country', key: 2, structure: 'short', adventure: 0.4 },
  { genre: 'house', key: 5, structure: 'full', adventure: 0.7, vibe: 'hype' },
  { genre: 'lofi', key: 0, structure: 'loop' }
];

function song(opts, roles) {
  return generate({ ...opts, tracks: roles.map((role) => ({ id: role, role })) });
}

function notesByRole(s) {
  return Object.fromEntries(s.parts.map((p) => [p.role, p.notes]));
}

describe('requested parts', () => {
  it('leave every other part unchanged when one tonal part is added or dropped', () => {
    for (const opts of SONGS) {
      const full = notesByRole(song(opts, ALL));
      for (const dropped of ['chords', 'keys', 'pad', 'arp', 'counter', 'melody']) {
        const fewer = notesByRole(song(opts, ALL.filter((r) => r !== dropped)));
        for (const role of Object.keys(fewer)) assert.deepEqual(fewer[role], full[role], `${opts.genre}: ${role} without ${dropped}`);
      }
    }
  });

  it('leave every part but the keys unchanged when the bass is dropped', () => {
    for (const opts of SONGS) {
      const full = notesByRole(song(opts, ALL));
      const noBass = notesByRole(song(opts, ALL.filter((r) => r !== 'bass')));
      for (const role of Object.keys(noBass).filter((r) => r !== 'keys')) assert.deepEqual(noBass[role], full[role], `${opts.genre}: ${role}`);
      if (full.keys.length > 0) assert.ok(noBass.keys.length > full.keys.length, opts.genre);
    }
  });

  it('leave the tonal parts unchanged when the drums are split', () => {
    for (const opts of SONGS) {
      const one = notesByRole(song(opts, ALL));
      const split = notesByRole(song(opts, ['kick', 'snare', 'hats', 'perc'].concat(ALL.slice(1))));
      for (const role of ALL.slice(1)) assert.deepEqual(split[role], one[role], `${opts.genre}: ${role}`);
    }
  });

  it('never change the signature', () => {
    for (const opts of SONGS) {
      const sig = song(opts, ALL).sig;
      for (const roles of [['melody'], ['kick', 'perc'], ['bass', 'arp'], ['keys', 'keys']]) assert.deepEqual(song(opts, roles).sig, sig, roles.join());
    }
  });
});

describe('seeds of single parts', () => {
  it('change no note with the keys, pad or percussion seed', () => {
    for (const opts of SONGS) {
      const plain = song(opts, ALL);
      for (const seed of ['keys', 'pad', 'perc']) {
        assert.deepEqual(song({ ...opts, seeds: { ...opts.seeds, [seed]: 12345 } }, ALL), plain, `${opts.genre} ${seed}`);
      }
    }
  });

  it('change only the arpeggio with the arpeggio seed', () => {
    const opts = SONGS[0];
    const plain = notesByRole(song(opts, ALL));
    const other = notesByRole(song({ ...opts, seeds: { ...opts.seeds, arp: 12345 } }, ALL));
    assert.notDeepEqual(other.arp, plain.arp);
    for (const role of ALL.filter((r) => r !== 'arp')) assert.deepEqual(other[role], plain[role], role);
  });
});
