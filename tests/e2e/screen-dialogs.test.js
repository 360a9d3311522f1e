'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');

const H = require('./helpers/harness');
const { savedProject } = require('./helpers/oracle');

const { withPage } = H.pageSuite();

const SIZES = [[1100, 760], [720, 480]];

// A saved project whose melody was edited by hand, so Make a song asks first.
const EDITED = savedProject((v) => { v.edits = { melody: [{ t: 0, d: 240, n: 72, v: 90 }] }; });

async function reopen(page) {
  await H.ready(page);
  await H.settle(page);
  assert.deepEqual(await H.sentSongs(page), []);
}

function shown(page, id) {
  return page.evaluate((i) => !document.getElementById(i).hidden, id);
}

// The focused element by its id, or by the focus key of a part row's button.
function focused(page) {
  return page.evaluate(() => {
    const a = document.activeElement;
    return a.id || a.dataset.focus || a.tagName;
  });
}

function focusInside(page, id) {
  return page.evaluate((i) => document.getElementById(i).contains(document.activeElement), id);
}

// Whether an element's box lies wholly inside the window (scroll positions are whole
// pixels, so an edge may sit a fraction of a pixel out).
function inView(page, selector) {
  return page.evaluate((s) => {
    const r = document.querySelector(s).getBoundingClientRect();
    return r.height > 0 && r.top >= -1 && r.bottom <= innerHeight + 1 && r.left >= 0 && r.right <= innerWidth;
  }, selector);
}

function melodyRow(page) {
  return page.locator('#parts .partRow', { hasText: 'Melody (hook)' });
}

// Each dialog as a user opens it, the control that opened it, where the focus goes,
// and a control behind it that a keyboard Enter is aimed at.
const DIALOGS = [
  {
    back: 'lossBack', heading: 'lossTitle', focus: 'lossNo', opener: 'reroll', behind: '#genres [data-v="rnb"]',
    open: (page) => page.click('#reroll'),
  },
  {
    back: 'rollBack', heading: 'rollTitle', focus: 'rollDone', opener: 'melody-3 edit', behind: '#reroll',
    open: (page) => melodyRow(page).locator('.edit').click(),
    // A note added here draws the part rows anew, the button that opened the editor too.
    work: async (page) => {
      const box = await page.locator('#rollCanvas').boundingBox();
      await page.mouse.click(box.x + box.width - 20, box.y + 20);
      assert.equal((await H.sentSongs(page)).length, 1);
    },
  },
  {
    back: 'suggestBack', heading: 'suggestTitle', focus: 'sgText', opener: 'suggestBtn', behind: '#reroll',
    open: (page) => page.click('#suggestBtn'),
  },
  {
    back: 'learnBack', heading: 'learnTitle', focus: 'learnSkip', opener: 'kitMode', behind: '#reroll',
    open: async (page) => {
      await page.focus('#kitMode');
      await page.keyboard.press('End');
    },
  },
];

describe('an open dialog', () => {
  it('holds the keyboard, lets nothing behind it act, and gives the focus back on closing', async () => {
    await withPage({ bridge: { czGetSong: EDITED } }, async (page) => {
      await reopen(page);
      for (const d of DIALOGS) {
        await d.open(page);
        assert.equal(await shown(page, d.back), true, d.back);
        assert.equal(await focused(page), d.focus, d.back);

        for (const key of ['Tab', 'Shift+Tab']) {
          for (let i = 0; i < 8; i++) {
            await page.keyboard.press(key);
            assert.equal(await focusInside(page, d.back), true, `${d.back}: ${key} ${i + 1} left the dialog`);
          }
        }

        // A click on the heading leaves the focus on no control; the control behind
        // can't take it, so Enter reaches nothing.
        const sent = (await H.sentSongs(page)).length;
        const title = await H.text(page, '#title');
        const loss = await H.text(page, '#lossTxt');
        await page.click(`#${d.heading}`);
        await page.evaluate((s) => document.querySelector(s).focus(), d.behind);
        assert.equal(await page.evaluate((s) => document.activeElement === document.querySelector(s), d.behind), false);
        await page.keyboard.press('Enter');
        assert.equal(await shown(page, d.back), true, d.back);
        assert.equal((await H.sentSongs(page)).length, sent, d.back);
        assert.equal(await H.text(page, '#title'), title);
        assert.equal(await H.text(page, '#lossTxt'), loss);
        // Nor does a pointer: the backdrop lies over it.
        await page.evaluate((s) => document.querySelector(s).scrollIntoView({ block: 'center' }), d.behind);
        const box = await page.locator(d.behind).boundingBox();
        const hit = await page.evaluate(([x, y, back]) => document.getElementById(back).contains(document.elementFromPoint(x, y)),
          [box.x + box.width / 2, box.y + box.height / 2, d.back]);
        assert.equal(hit, true, d.back);

        if (d.work) await d.work(page);
        await page.keyboard.press('Escape');
        assert.equal(await shown(page, d.back), false, d.back);
        assert.equal(await focused(page), d.opener, d.back);
      }
      assert.match(await H.text(page, '#lossTxt'), /^A new song will replace/);
    });
  });
});

describe('the suggestion box', () => {
  it('closes on a backdrop click only when pressed and let go there', async () => {
    await withPage({}, async (page) => {
      await H.ready(page);
      for (const [width, height] of SIZES) {
        await page.setViewportSize({ width, height });
        await page.click('#suggestBtn');
        await page.keyboard.type('A swing knob per part');
        // Selecting the idea and letting go over the backdrop.
        const field = await page.locator('#sgText').boundingBox();
        await page.mouse.move(field.x + field.width - 10, field.y + 12);
        await page.mouse.down();
        await page.mouse.move(5, 5, { steps: 5 });
        await page.mouse.up();
        assert.equal(await shown(page, 'suggestBack'), true, `${width}x${height}`);
        const selected = await page.evaluate(() => {
          const idea = document.getElementById('sgText');
          return idea.selectionEnd - idea.selectionStart;
        });
        assert.ok(selected > 0, 'the drag selected some of the idea');
        // Pressed on the backdrop, let go on the box.
        const heading = await page.locator('#suggestTitle').boundingBox();
        await page.mouse.move(5, 5);
        await page.mouse.down();
        await page.mouse.move(heading.x + 10, heading.y + 10, { steps: 5 });
        await page.mouse.up();
        assert.equal(await shown(page, 'suggestBack'), true, `${width}x${height}`);
        await page.mouse.click(5, 5);
        assert.equal(await shown(page, 'suggestBack'), false, `${width}x${height}`);
        assert.equal(await focused(page), 'suggestBtn');
        assert.equal(await page.inputValue('#sgText'), 'A swing knob per part');
        await page.click('#suggestBtn');
        await page.fill('#sgText', '');
        await page.keyboard.press('Escape');
      }
    });
  });
});

describe('the note editor', () => {
  it('opens with its heading, hint and buttons in view at every window size from 720x480 up', async () => {
    await withPage({ bridge: { czGetSong: EDITED } }, async (page) => {
      await reopen(page);
      for (const [width, height] of [[720, 480], [1100, 480], [720, 760], [1100, 760], [1600, 1000]]) {
        await page.setViewportSize({ width, height });
        await melodyRow(page).locator('.edit').click();
        const size = `${width}x${height}`;
        for (const part of ['#rollTitle', '#rollBack .hint', '#rollWrap', '#rollDone', '#rollRevert']) {
          assert.equal(await inView(page, part), true, `${size}: ${part}`);
        }
        assert.equal(await focused(page), 'rollDone', size);
        const area = await page.evaluate(() => {
          const wrap = document.getElementById('rollWrap');
          const canvas = document.getElementById('rollCanvas');
          return { ch: wrap.clientHeight, canvas: canvas.getBoundingClientRect().height, outer: wrap.offsetHeight };
        });
        assert.equal(area.canvas, area.ch, `${size}: the drawing covers the area`);
        if (height >= 760) assert.equal(area.outer, 340, size);
        else assert.ok(area.outer >= 140 && area.outer < 340, `${size}: ${area.outer}`);
        await page.click('#rollDone');
      }
    });
  });
});
