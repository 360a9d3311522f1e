'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts } = require('./helpers/load-scripts');

loadScripts('app/app/engine.js');
const { generate, GENRES, BAR } = Engine;

const TRACK_SETS = {
  basic: ['drums', 'bass', 'chords', 'melody'],
  beat: ['drums', 'bass', 'chords', 'pad', 'melody', 'arp'],
  band: ['drums', 'bass', 'chords', 'keys', 'melody', 'counter'],
  producer: ['kick', 'snare', 'hats', 'perc', 'bass', 'chords', 'pad', 'melody', 'counter', 'arp'],
  everything: ['kick', 'snare', 'hats', 'perc', 'bass', 'chords', 'keys', 'pad', 'arp', 'melody', 'counter']
};

// Feel settings the combinations take in turn: the defaults, tight, and the
// settings that make the performance phase gate, strum and clamp.
const FEELS = [
  {},
  { feel: 'tight', vibe: 'chill', adventure: 0 },
  { humanize: 2, strum: 80, gate: 0.25, vibe: 'hype', adventure: 1 },
  { humanize: 1.5, gate: 2, swing: 66, mode: 'major' }
];

const SIG_PREFIXES = ['key', 'title', 'loopV', 'loopC', 'kickV', 'kickC', 'hat', 'bass', 'comp', 'melV', 'melC'];

function badNote(x) {
  return ![x.t, x.d, x.n, x.v].every(Number.isInteger) || x.t < 0 || x.d < 10 || x.n < 0 || x.n > 127 || x.v < 1 || x.v > 127;
}

function sorted(notes) {
  return notes.every((x, i) => i === 0 || notes[i - 1].t < x.t || (notes[i - 1].t === x.t && notes[i - 1].n <= x.n));
}

describe('generate over every style, structure and track set', () => {
  it('writes a whole song with every part, the full signature and playable notes', () => {
    let turn = 0;
    for (const genre of Object.keys(GENRES)) {
      for (const structure of ['loop', 'short', 'full']) {
        for (const [set, roles] of Object.entries(TRACK_SETS)) {
          turn += 1;
          const label = `${genre} ${structure} ${set}`;
          const tracks = roles.map((role, i) => ({ id: `${role}-${i}`, role }));
          const seeds = { song: turn * 7919, chords: turn * 104729, drums: turn * 31, bass: turn * 17, melody: turn * 13 };
          const s = generate({ genre, key: turn % 12, structure, tracks, seeds, ...FEELS[turn % FEELS.length] });
          assert.deepEqual(s.parts.map((p) => p.id), tracks.map((t) => t.id), label);
          assert.deepEqual(s.sig.map((token) => token.split(':')[0]), SIG_PREFIXES, label);
          assert.equal(s.bars, s.sections.reduce((sum, sec) => sum + sec.bars, 0), label);
          assert.equal(s.barSyms.length, s.bars, label);
          for (const p of s.parts) {
            assert.ok(!p.notes.some(badNote), `${label} ${p.role}`);
            assert.ok(sorted(p.notes), `${label} ${p.role}`);
          }
          for (const role of ['drums', 'kick', 'bass', 'chords', 'melody']) {
            const part = s.parts.find((p) => p.role === role);
            assert.ok(!part || part.notes.length > 0, `${label} ${role}`);
          }
          if (FEELS[turn % FEELS.length].strum) {
            assert.ok(s.parts.every((p) => p.notes.every((x) => x.t <= s.bars * BAR - 10 && x.t + x.d <= s.bars * BAR)), label);
          }
        }
      }
    }
  });
});
