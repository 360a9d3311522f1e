'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { fixtures, FIXTURE_DIR } = require('./make-fixtures.js');

describe('song message fixtures', () => {
  const made = fixtures();

  it('equal what the page writes now (run node tests/js/make-fixtures.js after changing the writer)', () => {
    for (const [name, text] of Object.entries(made)) {
      assert.equal(fs.readFileSync(path.join(FIXTURE_DIR, name), 'utf8'), text, name);
    }
  });

  it('are all made by the script', () => {
    const committed = fs.readdirSync(FIXTURE_DIR).filter((name) => /^songjson-.*\.json$/.test(name));
    assert.deepEqual(committed.sort(), Object.keys(made).sort());
  });
});
