'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { CASES, GOLDEN_DIR, goldenSong } = require('./make-golden.js');

const { generate } = globalThis.Engine;

function golden(name) {
  return fs.readFileSync(path.join(GOLDEN_DIR, `${name}.json`), 'utf8');
}

// Names the first note that drifted rather than printing thousands of them.
function assertSameNotes(made, kept, label) {
  const at = made.findIndex((x, i) => JSON.stringify(x) !== JSON.stringify(kept[i]));
  if (at !== -1) assert.deepEqual(made.slice(at, at + 3), kept.slice(at, at + 3), `${label}, from note ${at}`);
  assert.equal(made.length, kept.length, label);
}

describe('golden songs', () => {
  it('come out of generate unchanged, note for note (regenerate only on purpose: node tests/js/make-golden.js)', () => {
    for (const [name, options] of Object.entries(CASES)) {
      const text = golden(name);
      assert.deepEqual(JSON.parse(text).options, options, name);
      const made = generate(options);
      const kept = goldenSong(text);
      const withoutNotes = (song) => ({ ...song, parts: song.parts.map((p) => ({ ...p, notes: p.notes.length })) });
      assert.deepEqual(withoutNotes(made), withoutNotes(kept), name);
      made.parts.forEach((p, i) => assertSameNotes(p.notes, kept.parts[i].notes, `${name} ${p.id}`));
    }
  });

  it('are all made by the script', () => {
    const committed = fs.readdirSync(GOLDEN_DIR).filter((name) => name.endsWith('.json'));
    assert.deepEqual(committed.sort(), Object.keys(CASES).map((name) => `${name}.json`).sort());
  });
});
