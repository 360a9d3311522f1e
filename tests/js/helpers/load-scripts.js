'use strict';
// Loads page scripts the way the page does: plain scripts that share one global
// scope, run in this realm so their arrays and objects compare equal to ours.
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const ROOT = path.resolve(__dirname, '..', '..', '..');

function loadScripts(...files) {
  for (const file of files) {
    const source = fs.readFileSync(path.join(ROOT, file), 'utf8');
    vm.runInThisContext(source, { filename: file });
  }
  return globalThis;
}

module.exports = { loadScripts, ROOT };
