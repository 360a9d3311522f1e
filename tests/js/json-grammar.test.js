'use strict';
// The page reads what the processor keeps (a saved song, through czGetSong) with
// JSON.parse; the native reader must refuse every text the page cannot read, or a
// song the processor saved would be one the page throws away. The same table
// drives the native reader's test (JsonReadingTest.cpp).
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { ROOT } = require('./helpers/load-scripts');

const table = JSON.parse(fs.readFileSync(path.join(ROOT, 'tests', 'fixtures', 'json-grammar.json'), 'utf8'));

describe('outside JSON as the page reads it', () => {
  it('refuses every text of the shared table that the native reader refuses', () => {
    assert.ok(table.refused.length > 50);
    for (const [why, text] of table.refused) {
      assert.throws(() => JSON.parse(text), SyntaxError, why);
    }
  });

  it('reads every text of the shared table that the native reader reads', () => {
    for (const [why, text] of table.accepted) {
      assert.doesNotThrow(() => JSON.parse(text), why);
    }
  });
});
