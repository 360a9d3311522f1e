'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');

const H = require('./helpers/harness');
const { songOf, noteRows, savedProject } = require('./helpers/oracle');

const { withPage } = H.pageSuite();

function rows(list) {
  return list.map(([t, d, n, v]) => ({ t, d, n, v }));
}

// A saved project whose melody (channel 3) holds these notes, edited by hand.
function projectWithMelody(notes) {
  return savedProject((v) => { v.edits = { melody: rows(notes) }; });
}

const MELODY = [[0, 240, 72, 90], [480, 240, 74, 90]];
const MELODY_CH = 3;
const TOTAL = JSON.parse(savedProject()).len;

async function openMelody(page) {
  await H.ready(page);
  await H.settle(page);
  assert.deepEqual(await H.sentSongs(page), []);
  await page.locator('#parts .partRow', { hasText: 'Melody (hook)' }).locator('.edit').click();
}

// Where the editor draws, read from the canvas's data attributes and the scroll area.
function geometry(page) {
  return page.evaluate(() => {
    const c = document.getElementById('rollCanvas');
    const w = document.getElementById('rollWrap');
    const b = c.getBoundingClientRect();
    return {
      x: b.left, y: b.top, hi: Number(c.dataset.hi), lo: Number(c.dataset.lo), gut: Number(c.dataset.gut),
      rowh: Number(c.dataset.rowh), pxt: Number(c.dataset.pxt), sl: w.scrollLeft, st: w.scrollTop,
      cw: w.clientWidth, ch: w.clientHeight,
    };
  });
}

// The page point of tick t (plus dx pixels) in the middle of note n's row.
async function at(page, t, n, dx = 0) {
  const g = await geometry(page);
  return { x: g.x + g.gut + t * g.pxt - g.sl + dx, y: g.y + (g.hi - n) * g.rowh - g.st + g.rowh / 2 };
}

async function drag(page, from, to, steps = 5) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps });
  await page.mouse.up();
}

async function lastSong(page) {
  const songs = await H.sentSongs(page);
  return songs[songs.length - 1];
}

async function live(page) {
  return (await H.calls(page, 'czLive')).map((c) => c.params);
}

function info(page) {
  return H.text(page, '#rollInfo');
}

function rollShown(page) {
  return page.evaluate(() => !document.getElementById('rollBack').hidden);
}

// Every commit sends the edited notes as the melody's hand edits and plays them.
function assertMelody(message, notes) {
  assert.deepEqual(message.ui.edits.melody, notes);
  assert.deepEqual(message.parts.find((p) => p.role === 'melody').notes, notes);
  assert.deepEqual(message.parts.map((p) => p.notes), songOf(message).parts.map((p) => noteRows(p.notes)));
}

describe('opening the note editor', () => {
  it('shows the part\'s notes in the middle, sized for the screen\'s pixels', async () => {
    await withPage({ bridge: { czGetSong: projectWithMelody(MELODY) } }, async (page) => {
      await openMelody(page);
      assert.equal(await rollShown(page), true);
      assert.equal(await H.text(page, '#rollTitle'), 'Edit notes: Melody (hook)');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'rollDone');
      const g = await geometry(page);
      assert.deepEqual([g.lo, g.hi, g.gut, g.rowh, g.pxt], [60, 95, 44, 14, 1 / 12]);
      assert.equal(g.sl, 0);
      assert.equal(g.st, Math.round((95 - 73) * 14 - g.ch / 2));
      const canvas = await page.evaluate(() => {
        const c = document.getElementById('rollCanvas');
        const box = c.parentElement;
        return { w: c.width, h: c.height, cssW: c.style.width, cssH: c.style.height, box: box.className,
          boxW: box.style.width, boxH: box.style.height };
      });
      assert.deepEqual(canvas, { w: g.cw * 2, h: g.ch * 2, cssW: g.cw + 'px', cssH: g.ch + 'px', box: 'roll-inner',
        boxW: (44 + TOTAL / 12) + 'px', boxH: 36 * 14 + 'px' });
      // The first note is drawn in the part's colour where it sits.
      const p = await at(page, 120, 72);
      const pixel = await page.evaluate(([x, y]) => {
        const c = document.getElementById('rollCanvas');
        const b = c.getBoundingClientRect();
        return Array.from(c.getContext('2d').getImageData(Math.round((x - b.left) * 2), Math.round((y - b.top) * 2), 1, 1).data);
      }, [p.x, p.y]);
      const background = await page.evaluate(() => {
        const c = document.getElementById('rollCanvas');
        return Array.from(c.getContext('2d').getImageData(c.width - 4, 4, 1, 1).data);
      });
      assert.notDeepEqual(pixel, background);
      assert.ok(pixel[2] > 150, `a note is drawn there: ${pixel}`);
    }, { deviceScaleFactor: 2 });
  });

  it('opens a part of 20,000 notes and draws it', async () => {
    const many = Array.from({ length: 20000 }, (_, i) => [(i % 400) * 120, 120, 40 + Math.floor(i / 400), 90]);
    await withPage({ bridge: { czGetSong: projectWithMelody(many) } }, async (page) => {
      await openMelody(page);
      const g = await geometry(page);
      assert.deepEqual([g.lo, g.hi], [24, 107]);
      assert.match(await page.locator('#parts .partRow', { hasText: 'Melody (hook)' }).locator('.partInfo').textContent(), /^20,000 notes/);
      await page.evaluate(() => { document.getElementById('rollWrap').scrollLeft = 3000; });
      const p = await at(page, 1920 * 20, 70, 3);
      await page.mouse.click(p.x, p.y);
      assert.equal(await info(page), 'Bb4 \u00b7 bar 21, beat 1 \u00b7 1 steps');
      assert.deepEqual(await H.sentSongs(page), [], 'a click on a note selects it and commits nothing');
    });
  });
});

describe('editing notes', () => {
  it('adds a note with a click on empty space, plays it and sends it', async () => {
    await withPage({ bridge: { czGetSong: projectWithMelody(MELODY) } }, async (page) => {
      await openMelody(page);
      const p = await at(page, 960, 70, 5);
      await page.mouse.move(p.x, p.y);
      await page.mouse.down();
      assert.deepEqual(await live(page), [[true, MELODY_CH, 70, 90]]);
      assert.equal(await info(page), 'Bb4 \u00b7 bar 1, beat 3 \u00b7 2 steps');
      await page.mouse.up();
      assert.deepEqual(await live(page), [[true, MELODY_CH, 70, 90], [false, MELODY_CH, 70, 100]]);
      const m = await lastSong(page);
      assertMelody(m, [...MELODY, [960, 240, 70, 90]]);
      assert.equal(await H.text(page, '#status'), 'Melody (hook) is edited. It stays as you made it when you change other parts.');
      // A click in the gutter does nothing.
      const gutter = await at(page, 0, 70, -20);
      await page.mouse.click(gutter.x, gutter.y);
      assert.equal((await H.sentSongs(page)).length, 1);
      assert.equal((await live(page)).length, 2);
    });
  });

  it('moves a note by dragging it, playing each new pitch, and stores notes by start and pitch', async () => {
    await withPage({ bridge: { czGetSong: projectWithMelody(MELODY) } }, async (page) => {
      await openMelody(page);
      await drag(page, await at(page, 480, 74, 5), await at(page, 0, 70, 5), 8);
      const m = await lastSong(page);
      // Grabbed 60 ticks into the note, let go 60 ticks into the song: the start snaps to 0.
      assertMelody(m, [[0, 240, 70, 90], [0, 240, 72, 90]]);
      const sounds = await live(page);
      assert.deepEqual(sounds[0], [true, MELODY_CH, 74, 90]);
      assert.deepEqual(sounds[sounds.length - 1], [false, MELODY_CH, 70, 100]);
      assert.deepEqual(sounds.filter((s) => s[0]).map((s) => s[2]), [74, 73, 72, 71, 70]);
      assert.equal(sounds.filter((s) => s[0]).length, sounds.filter((s) => !s[0]).length);
    });
  });

  it('sizes a note by its right end, and the next new note takes that length', async () => {
    await withPage({ bridge: { czGetSong: projectWithMelody(MELODY) } }, async (page) => {
      await openMelody(page);
      // The last 7 px of a 240-tick note (20 px) are its edge: a press there plays nothing.
      await drag(page, await at(page, 240, 72, -2), await at(page, 480, 72, 1));
      assert.deepEqual(await live(page), []);
      assertMelody(await lastSong(page), [[0, 480, 72, 90], [480, 240, 74, 90]]);
      const next = await at(page, 1920, 76, 2);
      await page.mouse.click(next.x, next.y);
      assertMelody(await lastSong(page), [[0, 480, 72, 90], [480, 240, 74, 90], [1920, 480, 76, 90]]);
      // Dragged left of its start, a note keeps one sixteenth.
      await drag(page, await at(page, 720, 74, -1), await at(page, 0, 74));
      assertMelody(await lastSong(page), [[0, 480, 72, 90], [480, 120, 74, 90], [1920, 480, 76, 90]]);
    });
  });

  it('takes a drag of 2 px for a click: the note is selected and played, nothing is sent', async () => {
    await withPage({ bridge: { czGetSong: projectWithMelody(MELODY) } }, async (page) => {
      await openMelody(page);
      const p = await at(page, 480, 74, 5);
      await drag(page, p, { x: p.x + 2, y: p.y + 2 }, 2);
      assert.deepEqual(await H.sentSongs(page), []);
      assert.equal(await info(page), 'D5 \u00b7 bar 1, beat 2 \u00b7 2 steps');
      assert.deepEqual(await live(page), [[true, MELODY_CH, 74, 90], [false, MELODY_CH, 74, 100]]);
      // The selected note is the one Delete removes.
      await page.keyboard.press('Delete');
      assertMelody(await lastSong(page), [MELODY[0]]);
      assert.equal(await H.text(page, '#status'), 'Note removed from Melody (hook).');
      assert.equal(await info(page), '');
    });
  });

  it('removes notes with a right click or Delete, and explains Delete without a selection', async () => {
    await withPage({ bridge: { czGetSong: projectWithMelody(MELODY) } }, async (page) => {
      await openMelody(page);
      await page.click('#rollDel');
      assert.equal(await info(page), 'Click a note first, then delete it.');
      await page.keyboard.press('Backspace');
      assert.deepEqual(await H.sentSongs(page), []);
      const p = await at(page, 0, 72, 5);
      await page.mouse.click(p.x, p.y, { button: 'right' });
      assertMelody(await lastSong(page), [MELODY[1]]);
      assert.deepEqual(await live(page), [], 'a right click plays nothing');
      const q = await at(page, 480, 74, 5);
      await page.mouse.click(q.x, q.y);
      // Backspace in a text field deletes text, not the note.
      await page.evaluate(() => {
        const input = document.createElement('input');
        input.id = 'probe';
        document.querySelector('#rollBack .btnRow').appendChild(input);
        input.focus();
      });
      await page.keyboard.press('Backspace');
      assert.equal((await H.sentSongs(page)).length, 1);
      await page.focus('#rollDone');
      await page.keyboard.press('Backspace');
      assertMelody(await lastSong(page), []);
      assert.match(await page.locator('#parts .partRow', { hasText: 'Melody (hook)' }).locator('.partInfo').textContent(),
        /^0 notes \u00b7 edited by hand/);
    });
  });
});

describe('the song\'s end', () => {
  const END_NOTE = [TOTAL - 60, 60, 72, 90];

  async function scrollToEnd(page) {
    await page.evaluate(() => {
      const w = document.getElementById('rollWrap');
      w.scrollLeft = w.scrollWidth;
    });
  }

  it('cuts a note made in the last sixteenth, and the next note keeps its length', async () => {
    await withPage({ bridge: { czGetSong: projectWithMelody(MELODY) } }, async (page) => {
      await openMelody(page);
      await scrollToEnd(page);
      const end = await at(page, TOTAL - 30, 80);
      await page.mouse.click(end.x, end.y);
      assertMelody(await lastSong(page), [...MELODY, [TOTAL - 120, 120, 80, 90]]);
      const before = await at(page, TOTAL - 960, 80, 3);
      await page.mouse.click(before.x, before.y);
      assertMelody(await lastSong(page), [...MELODY, [TOTAL - 960, 240, 80, 90], [TOTAL - 120, 120, 80, 90]]);
    });
  });

  it('never sizes a note past the song\'s end', async () => {
    await withPage({ bridge: { czGetSong: projectWithMelody([...MELODY, END_NOTE, [TOTAL - 600, 120, 76, 90]]) } }, async (page) => {
      await openMelody(page);
      await scrollToEnd(page);
      await drag(page, await at(page, TOTAL - 600 + 120, 76, -1), await at(page, TOTAL + 600, 76));
      assertMelody(await lastSong(page), [...MELODY, [TOTAL - 600, 600, 76, 90], END_NOTE]);
      // A note that starts off the grid in the last sixteenth cannot grow at all.
      await drag(page, await at(page, TOTAL, 72, -1), await at(page, TOTAL + 600, 72));
      assertMelody(await lastSong(page), [...MELODY, [TOTAL - 600, 600, 76, 90], END_NOTE]);
      await drag(page, await at(page, TOTAL, 72, -1), await at(page, TOTAL - 1920, 72));
      assertMelody(await lastSong(page), [...MELODY, [TOTAL - 600, 600, 76, 90], END_NOTE]);
    });
  });
});

describe('letting go', () => {
  it('ends the gesture and the sound on a cancel or a lost capture', async () => {
    await withPage({ bridge: { czGetSong: projectWithMelody(MELODY) } }, async (page) => {
      await openMelody(page);
      const note = await at(page, 0, 72, 5);
      const cases = [
        ['pointer cancel', () => page.evaluate(() => document.getElementById('rollCanvas')
          .dispatchEvent(new PointerEvent('pointercancel', { bubbles: true, pointerId: 1 })))],
        ['lost capture', () => page.evaluate(() => document.getElementById('rollCanvas').releasePointerCapture(1))],
      ];
      for (const [what, end] of cases) {
        const before = (await live(page)).length;
        await page.mouse.move(note.x, note.y);
        await page.mouse.down();
        // A move inside the click's slop, so the canvas holds the capture it asked for.
        await page.mouse.move(note.x + 1, note.y);
        await end();
        // The gesture is over: moving on moves no note.
        await page.mouse.move(note.x + 200, note.y + 50, { steps: 3 });
        assert.deepEqual((await live(page)).slice(before), [[true, MELODY_CH, 72, 90], [false, MELODY_CH, 72, 100]], what);
        await page.mouse.up();
        assert.deepEqual(await H.sentSongs(page), [], what);
      }
    });
  });

  it('ends the sound when the page goes away', async () => {
    await withPage({ bridge: { czGetSong: projectWithMelody(MELODY) } }, async (page) => {
      await openMelody(page);
      const note = await at(page, 0, 72, 5);
      await page.mouse.move(note.x, note.y);
      await page.mouse.down();
      await page.evaluate(() => window.dispatchEvent(new Event('pagehide')));
      assert.deepEqual(await live(page), [[true, MELODY_CH, 72, 90], [false, MELODY_CH, 72, 100]]);
      await page.mouse.up();
      assert.equal((await live(page)).length, 2);
    });
  });

  it('ends a drag let go outside the canvas, even when the pointer was not captured', async () => {
    await withPage({ bridge: { czGetSong: projectWithMelody(MELODY) } }, async (page) => {
      await openMelody(page);
      await page.evaluate(() => {
        HTMLCanvasElement.prototype.setPointerCapture = () => { throw new DOMException('refused', 'NotFoundError'); };
      });
      const from = await at(page, 480, 74, 5);
      const to = await at(page, 960, 74, 5);
      await page.mouse.move(from.x, from.y);
      await page.mouse.down();
      await page.mouse.move(to.x, to.y, { steps: 4 });
      await page.mouse.move(1090, to.y);
      await page.mouse.up();
      assertMelody(await lastSong(page), [MELODY[0], [960, 240, 74, 90]]);
      assert.deepEqual(await live(page), [[true, MELODY_CH, 74, 90], [false, MELODY_CH, 74, 100]]);
    });
  });
});

describe('closing and going back', () => {
  it('goes back to the made notes, and closes with Done, Escape or the backdrop', async () => {
    const made = songOf(JSON.parse(savedProject())).parts.find((p) => p.role === 'melody');
    await withPage({ bridge: { czGetSong: projectWithMelody(MELODY) } }, async (page) => {
      await openMelody(page);
      await page.click('#rollRevert');
      const m = await lastSong(page);
      assert.deepEqual(m.ui.edits, {});
      assert.deepEqual(m.parts.find((p) => p.role === 'melody').notes, noteRows(made.notes));
      assert.equal(await H.text(page, '#status'), 'Melody (hook) is back to the notes Cadenzium made.');
      const row = page.locator('#parts .partRow', { hasText: 'Melody (hook)' });
      assert.doesNotMatch(await row.locator('.partInfo').textContent(), /edited by hand/);
      assert.equal(await row.locator('.edit').getAttribute('aria-pressed'), 'false');
      // The editor now shows the made notes: a click on the first one (off the grid,
      // just before beat 4 of bar 4) selects it.
      const first = made.notes[0];
      assert.deepEqual([first.t, first.n], [7679, 72]);
      const p = await at(page, first.t, first.n, 2);
      await page.mouse.click(p.x, p.y);
      assert.equal((await H.sentSongs(page)).length, 1);
      assert.match(await info(page), /^C5 \u00b7 bar 4, beat 4\.5 \u00b7 7\.[89] steps$/);

      await page.click('#rollDone');
      assert.equal(await rollShown(page), false);
      await row.locator('.edit').click();
      await page.keyboard.press('Escape');
      assert.equal(await rollShown(page), false);
      await row.locator('.edit').click();
      await page.mouse.click(5, 5);
      assert.equal(await rollShown(page), false);
      assert.equal((await H.sentSongs(page)).length, 1, 'closing sends nothing');
    });
  });

  it('lets Escape and a click on its backdrop hide the suggestion dialog', async () => {
    await withPage({}, async (page) => {
      await H.ready(page);
      const shown = () => page.evaluate(() => !document.getElementById('suggestBack').hidden);
      await page.evaluate(() => { document.getElementById('suggestBack').hidden = false; });
      await page.click('#sgText');
      assert.equal(await shown(), true, 'a click inside the box keeps it');
      await page.keyboard.press('Escape');
      assert.equal(await shown(), false);
      await page.evaluate(() => { document.getElementById('suggestBack').hidden = false; });
      await page.mouse.click(5, 5);
      assert.equal(await shown(), false);
    });
  });
});
