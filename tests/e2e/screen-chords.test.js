'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');

const H = require('./helpers/harness');
const { Engine, CZPlugin, songOf, noteRows, savedProject } = require('./helpers/oracle');

const { withPage } = H.pageSuite();

// Opens the page on a saved project; nothing is sent until something changes.
async function reopen(page) {
  await H.ready(page);
  await H.settle(page);
  assert.deepEqual(await H.sentSongs(page), []);
}

async function lastSong(page) {
  const songs = await H.sentSongs(page);
  return songs[songs.length - 1];
}

function chord(page, bar, slot = 0) {
  return page.locator(`#chordStrip button[data-bar="${bar}"][data-slot="${slot}"]`);
}

function option(page, name) {
  return page.locator('#chordPickOpts button', { hasText: new RegExp(`^${name}$`) });
}

function pickerShown(page) {
  return page.evaluate(() => !document.getElementById('chordPick').hidden);
}

function expanded(page) {
  return page.evaluate(() => [...document.querySelectorAll('#chordStrip button[aria-expanded="true"]')]
    .map((b) => `${b.dataset.bar}.${b.dataset.slot}`));
}

// The song a message stands for, as every part of the message must play it.
function assertPlays(message) {
  const song = songOf(message);
  assert.deepEqual(message.parts.map((p) => p.notes), song.parts.map((p) => noteRows(p.notes)));
  return song;
}

// Whether an element's box lies wholly inside the window (scroll positions are whole
// pixels, so an edge may sit a fraction of a pixel out).
function inView(locator) {
  return locator.evaluate((node) => {
    const r = node.getBoundingClientRect();
    return r.height > 0 && r.top >= -1 && r.bottom <= innerHeight + 1;
  });
}

function isFocused(locator) {
  return locator.evaluate((node) => node === document.activeElement);
}

const A_MINOR = ['Am', 'F', 'C', 'G'];
const PUSH_BAR = 27;

describe('the chord strip', () => {
  it('shows the chords by section and opens, moves and closes the picker', async () => {
    const text = savedProject();
    const made = songOf(JSON.parse(text));
    await withPage({ bridge: { czGetSong: text } }, async (page) => {
      await reopen(page);
      assert.equal(await page.evaluate(() => document.getElementById('chordBlock').hidden), false);
      assert.equal(await page.evaluate(() => document.getElementById('chordReset').hidden), true);
      assert.deepEqual(await page.locator('#chordStrip .secLabel').allTextContents(),
        ['Intro', 'Chorus 1', 'Verse', 'Chorus 2', 'Outro']);
      const names = made.barSyms.flatMap((bar) => bar.map((c) => Engine.chordName(9, c.sym)));
      assert.deepEqual(await page.locator('#chordStrip .bar button').allTextContents(), names);
      assert.deepEqual((await page.locator('#chordStrip .bar button').allTextContents()).slice(0, 4), A_MINOR);
      assert.equal(await chord(page, 2).getAttribute('title'), 'Bar 3: change this chord');
      // The 16 bars of the verse wrap inside the card rather than widen the page.
      assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth), true);

      await chord(page, 2).click();
      assert.equal(await pickerShown(page), true);
      assert.equal(await H.text(page, '#chordPickTxt'), 'Bar 3: pick a chord that fits A minor.');
      assert.deepEqual(await page.locator('#chordPickOpts button').allTextContents(),
        ['C', 'Am', 'Bdim', 'Dm', 'Em', 'F', 'G']);
      assert.deepEqual(await page.locator('#chordPickOpts button').evaluateAll((bs) => bs.map((b) => b.title)),
        ['bIII', 'i', 'ii\u00b0', 'iv', 'v', 'bVI', 'bVII']);
      assert.equal(await option(page, 'C').getAttribute('aria-pressed'), 'true');
      assert.equal(await option(page, 'Am').getAttribute('aria-pressed'), 'false');
      assert.deepEqual(await expanded(page), ['2.0']);

      // Another chord moves the picker there; a rebuild keeps it open on its place.
      await chord(page, 3).click();
      assert.deepEqual(await expanded(page), ['3.0']);
      await page.click('#more summary');
      await page.click('#vibe [data-v="hype"]');
      assert.equal((await H.sentSongs(page)).length, 1);
      assert.equal(await pickerShown(page), true);
      assert.deepEqual(await expanded(page), ['3.0']);
      assert.equal(await H.text(page, '#chordPickTxt'), 'Bar 4: pick a chord that fits A minor.');

      // A second click on the open chord closes it.
      await chord(page, 3).click();
      assert.equal(await pickerShown(page), false);
      assert.deepEqual(await expanded(page), []);
    });
  });

  it('rebuilds the song with a picked chord, and gives back the made chord', async () => {
    const text = savedProject();
    const made = songOf(JSON.parse(text));
    await withPage({ bridge: { czGetSong: text } }, async (page) => {
      await reopen(page);
      await chord(page, 2).click();
      await option(page, 'Dm').click();
      const m = await lastSong(page);
      assert.deepEqual(m.ui.state.chordOverrides, { '2.0': 'iv' });
      const song = assertPlays(m);
      assert.equal(song.barSyms[2][0].sym, 'iv');
      assert.equal(m.ui.state.formBpm, 140, 'the form stays laid out while a chord is picked by hand');
      assert.equal(await H.text(page, '#status'), 'Bar 3 is now Dm. The bass and melody follow it.');
      assert.equal(await pickerShown(page), false);
      assert.equal(await chord(page, 2).textContent(), 'Dm');
      assert.equal(await chord(page, 2).getAttribute('class'), 'changed');
      assert.equal(await chord(page, 1).getAttribute('class'), null);
      assert.equal(await page.evaluate(() => document.getElementById('chordReset').hidden), false);

      // Picking the chord that is already there closes the picker and changes nothing.
      await chord(page, 2).click();
      assert.deepEqual(await page.locator('#chordPickOpts button').allTextContents(),
        ['Dm', 'Am', 'Bdim', 'C', 'Em', 'F', 'G', 'Back to the made chord']);
      assert.equal(await option(page, 'Back to the made chord').getAttribute('class'), 'ghost');
      await option(page, 'Dm').click();
      assert.equal(await pickerShown(page), false);
      assert.equal((await H.sentSongs(page)).length, 1);
      assert.equal(await H.text(page, '#status'), 'Bar 3 is now Dm. The bass and melody follow it.');

      // A chord the song made has no way back.
      await chord(page, 1).click();
      assert.equal(await option(page, 'Back to the made chord').count(), 0);

      await chord(page, 2).click();
      await option(page, 'Back to the made chord').click();
      const back = await lastSong(page);
      assert.deepEqual(back.ui.state.chordOverrides, {});
      assert.deepEqual(assertPlays(back).barSyms, made.barSyms);
      assert.equal(await H.text(page, '#status'), 'Bar 3 has its made chord again.');
      assert.equal(await chord(page, 2).getAttribute('class'), null);
      assert.equal(await pickerShown(page), false);
      assert.equal(await page.evaluate(() => document.getElementById('chordReset').hidden), true);
    });
  });

  it('opens the picker in view below a long strip, and goes back to the chord when it closes', async () => {
    const text = savedProject((v) => {
      v.state.genre = 'house';
      v.state.mode = Engine.GENRES.house.mode;
      v.state.structure = 'full';
    });
    await withPage({ bridge: { czGetSong: text } }, async (page) => {
      await reopen(page);
      assert.equal(await page.locator('#chordStrip .bar').count(), 96);
      const picker = page.locator('#chordPick');
      const opensInView = async (size) => {
        assert.equal(await pickerShown(page), true, size);
        assert.equal(await inView(picker), true, `${size}: the picker is in view`);
        const below = await page.evaluate(() => document.getElementById('chordPick').getBoundingClientRect().top
          >= document.getElementById('chordStrip').getBoundingClientRect().bottom);
        assert.equal(below, true, `${size}: the picker stays under the strip`);
      };
      const backAtChord = async (size) => {
        assert.equal(await pickerShown(page), false, size);
        assert.equal(await inView(chord(page, 2)), true, `${size}: the chord is in view again`);
        assert.equal(await isFocused(chord(page, 2)), true, size);
      };
      for (const [width, height] of [[1100, 760], [720, 480]]) {
        const size = `${width}x${height}`;
        await page.setViewportSize({ width, height });
        await chord(page, 2).click();
        await opensInView(size);
        await page.locator('#chordPickOpts button[aria-pressed="false"]').first().click();
        await backAtChord(size);
        assert.match(await H.text(page, '#status'), /^Bar 3 is now /);
        await page.keyboard.press('Enter');
        await opensInView(size);
        await option(page, 'Back to the made chord').click();
        await backAtChord(size);
        assert.equal(await H.text(page, '#status'), 'Bar 3 has its made chord again.');
        // The chord keeps the focus while the picker is open: Enter again closes it.
        await page.keyboard.press('Enter');
        await opensInView(size);
        await page.keyboard.press('Enter');
        await backAtChord(size);
      }
      assert.equal((await H.sentSongs(page)).length, 4);
    });
  });

  it('names the slot of a bar of two chords and changes only that slot', async () => {
    const text = savedProject();
    await withPage({ bridge: { czGetSong: text } }, async (page) => {
      await reopen(page);
      assert.equal(await page.locator(`#chordStrip .bar:has(button[data-bar="${PUSH_BAR}"]) button`).count(), 2);
      await chord(page, PUSH_BAR, 1).click();
      assert.equal(await H.text(page, '#chordPickTxt'), `Bar ${PUSH_BAR + 1}, chord 2: pick a chord that fits A minor.`);
      await option(page, 'G').click();
      const m = await lastSong(page);
      assert.deepEqual(m.ui.state.chordOverrides, { [`${PUSH_BAR}.1`]: 'bVII' });
      assert.deepEqual(assertPlays(m).barSyms[PUSH_BAR], [{ sym: 'iv', at: 0, len: 8 }, { sym: 'bVII', at: 8, len: 8 }]);
      assert.equal(await chord(page, PUSH_BAR, 1).getAttribute('class'), 'changed');
      assert.equal(await chord(page, PUSH_BAR, 0).getAttribute('class'), null);
    });
  });

  it('leaves parts edited by hand as they are and says so', async () => {
    const melody = [[0, 240, 72, 90], [480, 240, 74, 90]];
    const bass = [[0, 960, 45, 100]];
    const text = savedProject((v) => {
      v.edits = { melody: melody.map(([t, d, n, vel]) => ({ t, d, n, v: vel })), bass: bass.map(([t, d, n, vel]) => ({ t, d, n, v: vel })) };
    });
    await withPage({ bridge: { czGetSong: text } }, async (page) => {
      await reopen(page);
      await chord(page, 0).click();
      await option(page, 'F').click();
      const m = await lastSong(page);
      assert.equal(await H.text(page, '#status'),
        'Bar 1 is now F. The bass and melody follow it. Your edited bass and melody stay as you left them.');
      assert.deepEqual(m.parts.find((p) => p.role === 'melody').notes, melody);
      assert.deepEqual(m.parts.find((p) => p.role === 'bass').notes, bass);
      assert.deepEqual(m.ui.edits, { melody, bass });
      assertPlays(m);
    });
  });

  it('marks a pick saved under its bar alone, and its way back plays the made chord', async () => {
    const text = savedProject((v) => { v.state.chordOverrides = { 2: 'iv', '5.0': 'v' }; });
    const made = songOf(JSON.parse(savedProject()));
    await withPage({ bridge: { czGetSong: text } }, async (page) => {
      await reopen(page);
      assert.equal(await chord(page, 2).textContent(), 'Dm');
      assert.equal(await chord(page, 2).getAttribute('class'), 'changed');
      await chord(page, 2).click();
      await option(page, 'Back to the made chord').click();
      const m = await lastSong(page);
      assert.deepEqual(m.ui.state.chordOverrides, { '5.0': 'v' });
      const song = assertPlays(m);
      assert.equal(song.barSyms[2][0].sym, made.barSyms[2][0].sym);
      assert.equal(await chord(page, 2).textContent(), 'C');

      await page.click('#chordReset');
      const reset = await lastSong(page);
      assert.deepEqual(reset.ui.state.chordOverrides, {});
      assert.equal(reset.ui.state.formBpm, null);
      assert.deepEqual(assertPlays(reset).barSyms, made.barSyms);
      assert.equal(await H.text(page, '#status'), 'The chords are back to the ones Cadenzium made.');
      assert.equal(await page.evaluate(() => document.getElementById('chordReset').hidden), true);
    });
  });
});

describe('the keyboard pads', () => {
  async function keyCalls(page) {
    return (await H.calls(page, 'czKey')).map((c) => c.params);
  }

  function pad(page, i) {
    return page.locator('#pads .pad').nth(i);
  }

  async function padBox(page, i) {
    await pad(page, i).scrollIntoViewIfNeeded();
    return pad(page, i).boundingBox();
  }

  async function pointer(page, i, type, init) {
    await pad(page, i).evaluate((el, [t, o]) => el.dispatchEvent(new PointerEvent(t, Object.assign({ bubbles: true, cancelable: true }, o))), [type, init]);
  }

  it('switch on and off with the keyboard-play table sent along', async () => {
    const text = savedProject();
    const keys = CZPlugin.chordKeys(songOf(JSON.parse(text)));
    await withPage({ bridge: { czGetSong: text } }, async (page) => {
      await reopen(page);
      assert.equal(await page.evaluate(() => document.getElementById('pads').hidden), true);
      assert.match(await H.text(page, '#keysHint'), /^Off\. Turn it on/);
      await page.click('#keysBtn');
      const on = await lastSong(page);
      assert.equal(on.keys.on, true);
      assert.equal(on.ui.keysOn, true);
      assert.equal(await page.getAttribute('#keysBtn', 'aria-pressed'), 'true');
      assert.equal(await H.text(page, '#status'), 'Play from my keyboard is on.');
      assert.equal(await H.text(page, '#keysHint'), 'On. Below middle C, the white keys play ' +
        keys.map((k) => k.name).join(', ') + ', from the lowest up. Middle C and up play single notes that stay in A minor. ' +
        'The pads below play the same chords.');
      assert.deepEqual(await page.locator('#pads .pad').evaluateAll((ps) => ps.map((p) => [p.dataset.key,
        p.querySelector('.padName').textContent, p.querySelector('.padSym').textContent, p.getAttribute('aria-label')])),
      keys.map((k) => [String(k.key), k.name, k.sym, 'Chord pad ' + k.name]));
      assert.deepEqual(keys.map((k) => k.key), [48, 50, 52, 53, 55, 57, 59]);

      await page.click('#keysBtn');
      const off = await lastSong(page);
      assert.equal(off.keys.on, false);
      assert.equal(await page.evaluate(() => document.getElementById('pads').hidden), true);
      assert.equal(await page.getAttribute('#keysBtn', 'aria-pressed'), 'false');
      assert.match(await H.text(page, '#keysHint'), /^Off\. Turn it on, then play a MIDI keyboard into Cadenzium/);
      assert.equal(await H.text(page, '#status'), 'Play from my keyboard is off.');
      assert.deepEqual(await keyCalls(page), []);
    });
  });

  it('play a chord key while held, once however many pointers press it', async () => {
    const text = savedProject((v) => { v.keysOn = true; });
    await withPage({ bridge: { czGetSong: text } }, async (page) => {
      await reopen(page);
      const box = await padBox(page, 0);
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      assert.deepEqual(await keyCalls(page), [[true, 48, 100]]);
      assert.equal(await pad(page, 0).getAttribute('class'), 'pad down');
      await pointer(page, 0, 'pointerdown', { pointerId: 7, button: 0, isPrimary: false });
      assert.deepEqual(await keyCalls(page), [[true, 48, 100]]);
      // The release lands outside the pad: the captured pointer still lets it go.
      await page.mouse.move(5, 5);
      await page.mouse.up();
      assert.deepEqual(await keyCalls(page), [[true, 48, 100], [false, 48, 0]]);
      assert.equal(await pad(page, 0).getAttribute('class'), 'pad');
      await pointer(page, 0, 'pointerup', { pointerId: 7 });
      assert.equal((await keyCalls(page)).length, 2);
      // Only the primary button plays.
      await pad(page, 1).click({ button: 'right' });
      await pad(page, 1).click({ button: 'middle' });
      assert.equal((await keyCalls(page)).length, 2);
      assert.deepEqual(await H.sentSongs(page), []);
    });
  });

  it('let go of a held key when the song is rebuilt, the window loses focus or the page goes away', async () => {
    const text = savedProject((v) => { v.keysOn = true; });
    await withPage({ bridge: { czGetSong: text } }, async (page) => {
      await reopen(page);
      const box = await padBox(page, 2);
      await page.mouse.move(box.x + 5, box.y + 5);
      await page.mouse.down();
      await page.evaluate(() => {
        // The song is rebuilt while the pad is held: the release goes out before the new pads exist.
        window.__padsAtRelease = null;
        const calls = window.__bridge.calls;
        const push = calls.push.bind(calls);
        calls.push = (c) => {
          if (c.name === 'czKey' && !c.params[0]) window.__padsAtRelease = document.querySelectorAll('#pads .pad').length;
          return push(c);
        };
      });
      await page.evaluate(() => document.querySelector('#vibe [data-v="chill"]').click());
      assert.deepEqual(await keyCalls(page), [[true, 52, 100], [false, 52, 0]]);
      assert.equal(await page.evaluate(() => window.__padsAtRelease), 7, 'released while the old pads stood');
      assert.equal(await page.locator('#pads .pad.down').count(), 0);
      await page.mouse.up();
      assert.equal((await keyCalls(page)).length, 2, 'the old pad\'s late release sends nothing');

      await pad(page, 3).dispatchEvent('pointerdown', { pointerId: 3, button: 0 });
      assert.deepEqual((await keyCalls(page)).slice(2), [[true, 53, 100]]);
      await page.evaluate(() => window.dispatchEvent(new Event('blur')));
      assert.deepEqual((await keyCalls(page)).slice(2), [[true, 53, 100], [false, 53, 0]]);
      assert.equal(await page.locator('#pads .pad.down').count(), 0);

      await pad(page, 4).dispatchEvent('pointerdown', { pointerId: 4, button: 0 });
      await page.evaluate(() => window.dispatchEvent(new Event('pagehide')));
      assert.deepEqual((await keyCalls(page)).slice(4), [[true, 55, 100], [false, 55, 0]]);
    });
  });

  it('light up without the plug-in and say where they play', async () => {
    await withPage({ bridge: null }, async (page) => {
      await H.ready(page);
      await page.click('#keysBtn');
      assert.equal(await H.text(page, '#status'), 'Play from my keyboard is on.');
      const box = await padBox(page, 0);
      await page.mouse.move(box.x + 5, box.y + 5);
      await page.mouse.down();
      assert.equal(await pad(page, 0).getAttribute('class'), 'pad down');
      assert.equal(await H.text(page, '#status'), 'The pads play inside your music program.');
      await page.mouse.up();
      assert.equal(await pad(page, 0).getAttribute('class'), 'pad');
      await page.evaluate(() => window.dispatchEvent(new Event('pagehide')));
    });
  });
});
