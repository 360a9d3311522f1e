'use strict';
// The screen in headless Chromium, inside a stand-in plug-in bridge that answers at once:
//   - from the start of the page load to the first song sent (a new instance);
//   - from the start of the page load to a reopened project's song on screen, for the
//     largest one: a full R&B song in "10 parts: split drums, everything", whose
//     parts of more than 1000 notes have their counts written the locale's way;
//   - one "Make a song" (eight candidates, the rebuild, the card and the send) with
//     the largest track set.
// Run: node bench/screen.bench.js [page loads] [songs]
const H = require('../tests/e2e/helpers/harness');
const { savedProject } = require('../tests/e2e/helpers/oracle');

const LOADS = Math.max(3, Number(process.argv[2]) || 15);
const SONGS = Math.max(3, Number(process.argv[3]) || 30);

function median(values) {
  const sorted = values.slice().sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

const LARGEST = savedProject((v) => {
  v.state.genre = 'rnb';
  v.state.structure = 'full';
  v.trackSet = 'producer';
});

// Installed before the page's scripts: notes the page's time when the first part row
// is on screen.
function watchParts() {
  new MutationObserver((changes, observer) => {
    if (!document.querySelector('#parts .partRow')) return;
    window.__partsAt = performance.now();
    observer.disconnect();
  }).observe(document, { childList: true, subtree: true });
}

async function openPage(browser, origin, answers = {}) {
  const context = await H.newContext(browser);
  const page = await context.newPage();
  await page.addInitScript(watchParts);
  await page.addInitScript(H.installBridge, Object.assign({}, H.HOST_DEFAULTS, answers));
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

async function reopenTime(browser, origin) {
  const { context, page } = await openPage(browser, origin, { czGetSong: LARGEST });
  const at = await page.evaluate(() => window.__partsAt);
  await context.close();
  return at;
}

function report(what, values) {
  console.log(`${what}, median of ${values.length}: ${median(values).toFixed(1)} ms ` +
    `(min ${Math.min(...values).toFixed(1)}, max ${Math.max(...values).toFixed(1)})`);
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
    const reopens = [];
    for (let i = 0; i < LOADS; i++) {
      loads.push(await firstSongTime(browser, site.origin));
      reopens.push(await reopenTime(browser, site.origin));
    }
    report('page load to first song sent', loads);
    report('page load to the largest reopened song on screen', reopens);
    const { times, parts } = await makeASongTimes(browser, site.origin);
    report(`Make a song with ${parts} parts`, times);
  } finally {
    await browser.close();
    await site.close();
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
