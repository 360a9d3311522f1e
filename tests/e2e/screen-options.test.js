'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');

const H = require('./helpers/harness');
const { Engine, songOf, noteRows, savedProject } = require('./helpers/oracle');

const { withPage } = H.pageSuite();

const SIZES = [[1100, 760], [720, 480]];

async function reopen(page) {
  await H.ready(page);
  await H.settle(page);
  assert.deepEqual(await H.sentSongs(page), []);
  await page.click('#more summary');
}

async function press(page, selector, key) {
  await page.focus(selector);
  await page.keyboard.press(key);
}

// Each control of the song settings as a user works it, and what the song it sends
// must say. The steps run in this order on one reopened project (A minor, Trap,
// Short), each sending one song.
const MINOR_LOOPS = ['i,bVI,bIII,bVII'];
const STEPS = [
  { control: 'Verse chords menu', act: (page) => press(page, '#pvVerse', 'ArrowDown'), state: { progVerse: MINOR_LOOPS[0].split(',') } },
  {
    control: 'a chord of the strip',
    act: async (page) => {
      await page.click('#chordStrip button[data-bar="2"][data-slot="0"]');
      await page.click('#chordPickOpts button:text-is("Dm")');
    },
    state: { chordOverrides: { '2.0': 'iv' } },
    status: 'Bar 3 is now Dm. The bass and melody follow it.',
  },
  { control: 'Length Full', act: (page) => page.click('#structure [data-v="full"]'), state: { structure: 'full', chordOverrides: {}, progVerse: MINOR_LOOPS[0].split(',') } },
  {
    control: 'R&B chip',
    act: (page) => page.click('#genres [data-v="rnb"]'),
    state: { genre: 'rnb', mode: 'minor', bpm: Engine.suggestBpm('rnb', 1), progVerse: MINOR_LOOPS[0].split(',') },
    status: 'R&B. Same song idea, new style.',
  },
  { control: 'Chorus chords menu', act: (page) => press(page, '#pvChorus', 'End'), state: { progChorus: 'last' } },
  { control: 'Mode Major', act: (page) => page.click('#mode [data-v="major"]'), state: { mode: 'major', progVerse: null, progChorus: null } },
  {
    control: 'Pop chip',
    act: (page) => page.click('#genres [data-v="pop"]'),
    state: { genre: 'pop', mode: 'major', bpm: Engine.suggestBpm('pop', 1) },
    status: 'Pop. Same song idea, new style.',
  },
  { control: 'Length 8-bar loop', act: (page) => page.click('#structure [data-v="loop"]'), state: { structure: 'loop' } },
  { control: 'Length 8-bar loop again', act: (page) => page.click('#structure [data-v="loop"]'), state: { structure: 'loop' } },
  { control: 'Vibe Hype', act: (page) => page.click('#vibe [data-v="hype"]'), state: { vibe: 'hype' } },
  {
    control: 'Feel Tight', act: (page) => page.click('#feel [data-v="tight"]'), state: { humanize: 0, feel: 'human' },
    status: 'Tight: notes sit right on the grid.',
  },
  { control: 'Feel Normal', act: (page) => page.click('#feel [data-v="human"]'), state: { humanize: 1 }, status: 'Normal feel.' },
  { control: 'Humanize slider', act: (page) => press(page, '#human', 'End'), state: { humanize: 2 } },
  { control: 'Swing slider, heavy', act: (page) => press(page, '#swing', 'End'), state: { swing: 75 } },
  { control: 'Swing slider, style default', act: (page) => press(page, '#swing', 'Home'), state: { swing: null } },
  { control: 'Strum slider', act: (page) => press(page, '#strum', 'End'), state: { strum: 80 } },
  { control: 'Note length slider', act: (page) => press(page, '#gate', 'Home'), state: { gate: 0.25 } },
  { control: 'Adventurous slider', act: (page) => press(page, '#adv', 'End'), state: { adventure: 1 } },
  { control: 'Tracks menu', act: (page) => press(page, '#tracks', 'End'), trackSet: 'producer', status: '10 parts.' },
  {
    control: 'Key menu, a key', act: (page) => press(page, '#key', 'ArrowDown'), state: { key: 10, keyAuto: false },
    status: 'Every song will be in Bb until you change it back to "New key each song".',
  },
  {
    control: 'Key menu, a new key each song', act: (page) => press(page, '#key', 'Home'), state: { key: 10, keyAuto: true },
    status: 'Each new song will pick its own key.',
  },
];

describe('the song settings as wired', () => {
  it('each send one song with the setting they stand for', async () => {
    await withPage({ bridge: { czGetSong: savedProject() } }, async (page) => {
      await reopen(page);
      let count = 0;
      for (const step of STEPS) {
        await step.act(page);
        const songs = await H.sentSongs(page);
        assert.equal(songs.length, count + 1, `${step.control}: one song sent`);
        count = songs.length;
        const m = songs[count - 1];
        const want = Object.assign({}, step.state);
        if (want.progChorus === 'last') {
          const values = await page.locator('#pvChorus option').evaluateAll((os) => os.map((o) => o.value));
          want.progChorus = values[values.length - 1].split(',');
        }
        Object.keys(want).forEach((k) => assert.deepEqual(m.ui.state[k], want[k], `${step.control}: ${k}`));
        if (step.trackSet) assert.equal(m.ui.trackSet, step.trackSet, step.control);
        if (step.status) assert.equal(await H.text(page, '#status'), step.status, step.control);
        assert.deepEqual(m.parts.map((p) => p.notes), songOf(m).parts.map((p) => noteRows(p.notes)), step.control);
      }
      // The 8-bar loop has one chord loop only.
      assert.equal(await H.text(page, '#pvVerseLbl'), 'Loop chords');
      assert.equal(await page.evaluate(() => document.getElementById('pcWrap').hidden), true);
    });
  });

  it('take a slider when it is let go; while it is dragged only its word follows', async () => {
    await withPage({ bridge: { czGetSong: savedProject() } }, async (page) => {
      await reopen(page);
      await page.locator('#swing').scrollIntoViewIfNeeded();
      const box = await page.locator('#swing').boundingBox();
      const y = box.y + box.height / 2;
      await page.mouse.move(box.x + 8, y);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width - 8, y, { steps: 8 });
      assert.equal(await H.text(page, '#swingOut'), '75%');
      assert.deepEqual(await H.sentSongs(page), []);
      await page.mouse.up();
      const songs = await H.sentSongs(page);
      assert.equal(songs.length, 1);
      assert.equal(songs[0].ui.state.swing, 75);
    });
  });
});

describe('More options', () => {
  it('shows every entry of its menus in full at 720 px and wider', async () => {
    // E flat minor has the widest chord loop names.
    const text = savedProject((v) => { v.state.key = 3; });
    await withPage({ bridge: { czGetSong: text } }, async (page) => {
      await reopen(page);
      for (const [width, height] of SIZES) {
        await page.setViewportSize({ width, height });
        // A menu of one entry as wide as that entry needs, beside each real one.
        const cut = await page.evaluate(() => [...document.querySelectorAll('#more select')].flatMap((menu) =>
          [...menu.options].map((option) => {
            const probe = document.createElement('select');
            probe.style.cssText = 'width: auto; min-width: 0; max-width: none; position: absolute; visibility: hidden';
            probe.add(new Option(option.text));
            menu.parentElement.appendChild(probe);
            const need = probe.offsetWidth;
            probe.remove();
            return need > menu.offsetWidth ? `${menu.id}: "${option.text}" needs ${need} px of ${menu.offsetWidth}` : null;
          }).filter(Boolean)));
        assert.deepEqual(cut, [], `${width}x${height}`);
        assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth), true);
      }
    });
  });

  // Chromium keeps the view in place by itself where it can; WebKit, the plug-in's
  // browser, does not, so the page must.
  for (const anchoring of ['as Chromium keeps it', 'without the browser keeping it']) {
    it(`stay where the user is when a choice there rebuilds the song, ${anchoring}`, async () => {
      await withPage({ bridge: { czGetSong: savedProject() } }, async (page) => {
        await reopen(page);
        if (anchoring.startsWith('without')) await page.addStyleTag({ content: 'html, body { overflow-anchor: none; }' });
        const top = (s) => page.evaluate((sel) => document.querySelector(sel).getBoundingClientRect().top, s);
        for (const [width, height] of SIZES) {
          await page.setViewportSize({ width, height });
          await page.evaluate(() => {
            const menu = document.getElementById('tracks');
            scrollTo(0, menu.getBoundingClientRect().top + scrollY - innerHeight * 0.6);
          });
          for (const [key, parts] of [['End', 10], ['Home', 4]]) {
            const before = await top('#tracks');
            await press(page, '#tracks', key);
            assert.equal(await page.locator('#parts .partRow').count(), parts);
            assert.ok(Math.abs(await top('#tracks') - before) < 1, `${width}x${height}: Tracks ${key} moved the view`);
          }
          await page.locator('#structure').scrollIntoViewIfNeeded();
          for (const length of ['full', 'short']) {
            const before = await top('#structure');
            await page.click(`#structure [data-v="${length}"]`);
            assert.ok(Math.abs(await top('#structure') - before) < 1, `${width}x${height}: Length ${length} moved the view`);
          }
        }
      });
    });
  }
});
