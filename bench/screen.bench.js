'use strict';
// The screen in headless Chromium, inside a stand-in plug-in bridge that answers at once:
//   - from the start of the page load to the first song sent (a new instance);
//   - one "Make a song" (eight candidates, the rebuild, the card and the send) with
//     the largest track set, "10 parts: split drums, everything".
// Run: node bench/screen.bench.js [page loads] [songs]
const H = require('../tests/e2e/helpers/harness');

const LOADS = Math.max(3, Number(process.argv[2]) || 15);
const SONGS = Math.max(3, Number(process.argv[3]) || 30);

function median(values) {
  const sorted = values.slice().sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

async function openPage(browser, origin) {
  const context = await H.newContext(browser);
  const page = await context.newPage();
  await page.addInitScript(H.installBridge, H.HOST_DEFAULTS);
  await page.goto(origin);
  await H.ready(page);
  return { context, page };
}

// The page's own clock: time since its navigation began.
async function firstSongTime(browser, origin) {
  const { context, page } = await openPage(browser, origin);
  const [first] = await H.calls(page, 'czSetSong');
  await context.close();
  return first.at;
}

async function makeASongTimes(browser, origin) {
  const { context, page } = await openPage(browser, origin);
  await page.click('#more summary');
  await page.selectOption('#tracks', 'producer');
  const times = [];
  for (let i = 0; i < SONGS; i++) {
    times.push(await page.evaluate(() => {
      const start = performance.now();
      document.getElementById('reroll').click();
      return performance.now() - start;
    }));
  }
  const parts = await page.locator('#parts .partRow').count();
  await context.close();
  return { times, parts };
}

async function main() {
  const site = await H.serve({ '/': H.builtPage() });
  const browser = await H.launch();
  try {
    await firstSongTime(browser, site.origin);
    const loads = [];
    for (let i = 0; i < LOADS; i++) loads.push(await firstSongTime(browser, site.origin));
    console.log(`page load to first song sent, median of ${LOADS}: ${median(loads).toFixed(1)} ms ` +
      `(min ${Math.min(...loads).toFixed(1)}, max ${Math.max(...loads).toFixed(1)})`);
    const { times, parts } = await makeASongTimes(browser, site.origin);
    console.log(`Make a song with ${parts} parts, median of ${SONGS}: ${median(times).toFixed(1)} ms ` +
      `(min ${Math.min(...times).toFixed(1)}, max ${Math.max(...times).toFixed(1)})`);
  } finally {
    await browser.close();
    await site.close();
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
