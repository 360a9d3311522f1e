'use strict';
// Writes the one self-contained page the plug-in embeds: every local script and
// style sheet the source page names is inlined in place, and line ends become CRLF.
//
//   node plugin/web/build.js [--out <file>]      (default: build/page/index.html)

const fs = require('node:fs');
const path = require('node:path');

const PAGE_DIR = __dirname;
const SOURCE_PAGE = path.join(PAGE_DIR, 'index.html');

const SCRIPT_TAG = /<script\s+src="([^"]+)"\s*><\/script>/g;
const STYLE_TAG = /<link\s+rel="stylesheet"\s+href="([^"]+)"\s*\/?>/g;

function readLocal(ref) {
  if (/^[a-z][a-z0-9+.-]*:/i.test(ref) || ref.startsWith('/')) {
    throw new Error(`the page may only name local files relative to it: ${ref}`);
  }
  const file = path.resolve(PAGE_DIR, ref);
  const text = fs.readFileSync(file, 'utf8');
  return { file, text };
}

// A closing tag inside inlined text would end the element early.
function refuseClosingTag(text, tag, file) {
  if (text.toLowerCase().includes(`</${tag}`)) {
    throw new Error(`${path.relative(PAGE_DIR, file)} contains "</${tag}", which would end the inlined element`);
  }
}

function inlinePage(html) {
  const inlinedScripts = html.replace(SCRIPT_TAG, (_, ref) => {
    const { file, text } = readLocal(ref);
    refuseClosingTag(text, 'script', file);
    return `<script>\n${text.trimEnd()}\n</script>`;
  });
  return inlinedScripts.replace(STYLE_TAG, (_, ref) => {
    const { file, text } = readLocal(ref);
    refuseClosingTag(text, 'style', file);
    return `<style>\n${text.trimEnd()}\n</style>`;
  });
}

function toCrlf(text) {
  return text.replace(/\r\n/g, '\n').replace(/\n/g, '\r\n');
}

function buildPage() {
  return toCrlf(inlinePage(fs.readFileSync(SOURCE_PAGE, 'utf8')));
}

function main(argv) {
  const at = argv.indexOf('--out');
  const out = at >= 0 ? path.resolve(argv[at + 1]) : path.resolve(PAGE_DIR, '..', '..', 'build', 'page', 'index.html');
  const page = buildPage();
  fs.mkdirSync(path.dirname(out), { recursive: true });
  // Leave an unchanged page alone so the embedding step is not redone.
  if (!fs.existsSync(out) || fs.readFileSync(out, 'utf8') !== page) fs.writeFileSync(out, page);
}

if (require.main === module) {
  try {
    main(process.argv.slice(2));
  } catch (err) {
    console.error(`page build failed: ${err.message}`);
    process.exit(1);
  }
}

module.exports = { buildPage, inlinePage, toCrlf };
