'use strict';
// The kit file reader's inflation in headless Chromium, whose decompression
// stream is the one the plug-in's page uses: bytes after a stream, nesting and a
// bomb behave there as the Node tests expect.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { ROOT } = require('../js/helpers/load-scripts.js');
const {
  FULL_KIT, bytes, groupData, presetAround, zlibStream, gzipStream, zlibBomb, noise
} = require('../js/helpers/kit-fixtures.js');

const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'
];

const base64 = (data) => Buffer.from(data).toString('base64');

let browser;
let page;

before(async () => {
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
  page = await browser.newPage();
  await page.addScriptTag({ content: fs.readFileSync(path.join(ROOT, 'app/app/drummap.js'), 'utf8') });
  await page.evaluate(() => {
    window.fromBase64 = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
  });
});

after(async () => {
  await browser.close();
});

// browserInflate in the page: whether the output equals `expected`, or how it failed.
function inflateInPage(data, kind, expected) {
  return page.evaluate(async ({ data, kind, expected }) => {
    try {
      const out = await CZDrumMap.browserInflate(fromBase64(data), kind);
      const want = fromBase64(expected);
      return { length: out.length, same: out.length === want.length && out.every((b, i) => b === want[i]) };
    } catch (err) {
      return { failed: true, tooBig: err.tooBig };
    }
  }, { data: base64(data), kind, expected: base64(expected) });
}

describe('browserInflate in Chromium', () => {
  // The last 300,000 bytes come from a few hundred bytes of input, inside the slice
  // that also holds the bytes after the stream.
  const payload = bytes(noise(100000), new Array(300000).fill(7));
  const trailer = bytes('List', noise(500, 2));

  it('reads a zlib stream whole when bytes follow its end', async () => {
    assert.deepEqual(await inflateInPage(bytes(zlibStream(payload), trailer), 'zlib', payload), { length: payload.length, same: true });
  });

  it('reads a gzip stream whole when bytes follow its end', async () => {
    assert.deepEqual(await inflateInPage(bytes(gzipStream(payload), trailer), 'gzip', payload), { length: payload.length, same: true });
  });

  it('fails a bomb as too big', async () => {
    assert.deepEqual(await inflateInPage(zlibBomb(1 << 30), 'zlib', []), { failed: true, tooBig: true });
  });
});

describe('layoutFromFileAsync in Chromium', () => {
  const group = groupData(FULL_KIT);
  const cases = [
    { name: 'a gzip stream between header and trailer bytes', data: presetAround(gzipStream(group)), ok: true },
    { name: 'a zlib stream inside a gzip stream, each with bytes after it', data: presetAround(gzipStream(presetAround(zlibStream(group)))), ok: true },
    { name: 'a bomb before the group\u2019s stream', data: presetAround(bytes(zlibBomb(1 << 26), zlibStream(group))), ok: false }
  ];
  for (const c of cases) {
    it(`${c.ok ? 'reads' : 'does not read'} ${c.name}`, async () => {
      const lay = await page.evaluate(
        (data) => CZDrumMap.layoutFromFileAsync(fromBase64(data), 'My Kit.vstpreset'), base64(c.data));
      if (c.ok) assert.deepEqual(lay.pads.map((p) => p.role), FULL_KIT.map((p) => p.role));
      else assert.deepEqual(lay, { ok: false, error: "Couldn't read the pads in this kit. Use Learn my drum pads instead.", name: 'My Kit' });
    });
  }
});
