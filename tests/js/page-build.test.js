'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { buildPage, inlinePage, toCrlf } = require('../../plugin/web/build.js');

describe('buildPage', () => {
  it('makes one self-contained page with CRLF line ends', () => {
    const page = buildPage();
    assert.ok(page.startsWith('<!doctype html>'));
    assert.doesNotMatch(page, /<script\s+src=/);
    assert.doesNotMatch(page, /<link\s+rel="stylesheet"/);
    assert.doesNotMatch(page, /[^\r]\n/);
    assert.match(page, /var Engine = /);
  });
});

describe('inlinePage', () => {
  function withFile(name, text, fn) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'cz-page-'));
    const file = path.join(dir, name);
    fs.writeFileSync(file, text);
    try { return fn(file); } finally { fs.rmSync(dir, { recursive: true, force: true }); }
  }

  it('puts a script and a style sheet in place of the tags that name them', () => {
    withFile('a.js', 'var A = 1;\n', (js) => withFile('a.css', 'b { color: red }\n', (css) => {
      const html = `<head><link rel="stylesheet" href="${path.relative(path.join(__dirname, '../../plugin/web'), css)}"></head>` +
        `<body><script src="${path.relative(path.join(__dirname, '../../plugin/web'), js)}"></script></body>`;
      assert.equal(inlinePage(html), '<head><style>\nb { color: red }\n</style></head><body><script>\nvar A = 1;\n</script></body>');
    }));
  });

  it('refuses a script that would close its own element early', () => {
    withFile('bad.js', 'var s = "</script>";', (js) => {
      const ref = path.relative(path.join(__dirname, '../../plugin/web'), js);
      assert.throws(() => inlinePage(`<script src="${ref}"></script>`), /contains "<\/script"/);
    });
  });

  it('refuses addresses and absolute paths: the page loads nothing from outside', () => {
    for (const ref of ['https://example.com/x.js', '/etc/passwd', 'data:text/javascript,1']) {
      assert.throws(() => inlinePage(`<script src="${ref}"></script>`), /only name local files/, ref);
    }
  });
});

describe('toCrlf', () => {
  it('turns every line end into CRLF without doubling existing ones', () => {
    assert.equal(toCrlf('a\nb\r\nc\n'), 'a\r\nb\r\nc\r\n');
  });
});
