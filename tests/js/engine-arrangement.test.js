'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts } = require('./helpers/load-scripts');

loadScripts('app/app/engine.js');
const { ROLES } = Engine;
const { on, PLAYS } = Engine._internal;

const KINDS = ['drums', 'bass', 'chords', 'keys', 'pad', 'melody', 'counter', 'arp', 'perc'];

function row(type, n, isLoop = false) {
  return KINDS.map((kind) => on({ type, n, start: 0, bars: 8 }, kind, isLoop));
}

describe('ROLES', () => {
  it('lists the twelve kinds in order with drum flags', () => {
    assert.deepEqual(Object.keys(ROLES), ['drums', 'kick', 'snare', 'hats', 'perc', 'bass', 'chords', 'keys', 'pad', 'melody', 'counter', 'arp']);
    assert.deepEqual(Object.keys(ROLES).filter((k) => ROLES[k].drum), ['drums', 'kick', 'snare', 'hats', 'perc']);
    assert.equal(ROLES.snare.name, 'Snare & clap');
    assert.equal(ROLES.arp.color, '#8fd06b');
    assert.ok(Object.isFrozen(ROLES.bass));
  });
});

describe('on', () => {
  it('follows the arrangement table for first sections', () => {
    const cases = {
      intro: ['part', 0, 1, 0, 1, 0, 0, 0, 0],
      verse: ['main', 1, 1, 1, 0, 1, 0, 0, 0],
      pre: ['build', 1, 1, 1, 1, 1, 0, 1, 1],
      chorus: ['full', 1, 1, 1, 1, 1, 0, 1, 1],
      post: ['full', 1, 1, 1, 1, 1, 1, 1, 1],
      bridge: ['half', 1, 1, 1, 1, 1, 0, 0, 0],
      build: ['build', 0, 1, 0, 1, 0, 0, 1, 0],
      drop: ['full', 1, 1, 1, 1, 1, 1, 1, 1],
      breakdown: [0, 0, 1, 0, 1, 1, 0, 1, 0],
      outro: ['part', 1, 1, 0, 1, 0, 0, 0, 0]
    };
    assert.deepEqual(Object.keys(PLAYS), Object.keys(cases));
    for (const [type, want] of Object.entries(cases)) assert.deepEqual(row(type, 1), want, type);
  });

  it('adds percussion, pad and arpeggio from the second verse on', () => {
    assert.deepEqual(row('verse', 2), ['main', 1, 1, 1, 1, 1, 0, 1, 1]);
    assert.deepEqual(row('verse', 3), row('verse', 2));
  });

  it('brings the counter-melody in from the second chorus', () => {
    assert.equal(on({ type: 'chorus', n: 1 }, 'counter', false), 0);
    assert.equal(on({ type: 'chorus', n: 2 }, 'counter', false), 1);
    assert.equal(on({ type: 'drop', n: 1 }, 'counter', false), 1);
    assert.equal(on({ type: 'post', n: 1 }, 'counter', false), 1);
  });

  it('plays everything, counter-melody included, in the loop song', () => {
    assert.deepEqual(row('chorus', 1, true), ['full', 1, 1, 1, 1, 1, 1, 1, 1]);
  });
});
