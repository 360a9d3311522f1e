'use strict';
// What the screen says when the program cannot do what was asked: a standalone
// program without a running audio output, a Save that could not write its file and a
// drag whose file could not be put where drags come from.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const H = require('./helpers/harness');
const { savedProject } = require('./helpers/oracle');

const suite = H.pageSuite();

const NO_OUTPUT = 'No audio output is on, so nothing can be heard. Choose one under Options, Audio/MIDI Settings.';

async function line(page, id) {
  return page.evaluate((i) => {
    const el = document.getElementById(i);
    return { text: el.textContent, bad: el.classList.contains('bad'), elements: el.children.length };
  }, id);
}

async function pressPad(page) {
  const pad = page.locator('#pads .pad').first();
  await pad.scrollIntoViewIfNeeded();
  const box = await pad.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.up();
}

// Each way to make a sound, on a project with the pads shown.
const SOUNDS = [
  ['Play', (page) => page.click('#play')],
  ['a jump', (page) => page.click('#jumps button >> nth=1')],
  ['a chord pad', pressPad],
];

describe('without a running audio output', () => {
  const project = savedProject((v) => { v.keysOn = true; });

  for (const [name, press] of SOUNDS) {
    it(`${name} says where to choose an output`, async () => {
      await suite.withReadyPage({ bridge: { czGetSong: project, czTransport: false, czKey: false } }, async (page) => {
        await press(page);
        await H.settle(page);
        assert.deepEqual(await line(page, 'status'), { text: NO_OUTPUT, bad: true, elements: 0 });
      });
    });

    it(`${name} says nothing of it when the output runs`, async () => {
      await suite.withReadyPage({ bridge: { czGetSong: project } }, async (page) => {
        await press(page);
        await H.settle(page);
        assert.notEqual((await line(page, 'status')).text, NO_OUTPUT);
        assert.equal((await line(page, 'status')).bad, false);
      });
    });
  }

  it('a jump while playing still sends its start after a refused stop', async () => {
    await suite.withReadyPage({ bridge: { czGetSong: project, czTransport: false } }, async (page) => {
      await page.evaluate(() => window.__bridge.emit('czPos', { tick: 960, playing: true, host: false, bpm: 0 }));
      await page.click('#jumps button >> nth=1');
      await page.clock.runFor(60);
      await H.settle(page);
      assert.deepEqual((await H.calls(page, 'czTransport')).map((c) => c.params[0]), [false, true]);
      assert.deepEqual(await line(page, 'status'), { text: NO_OUTPUT, bad: true, elements: 0 });
    });
  });
});

describe('a Save that could not write', () => {
  it('names the folder as an error, never as a cancel', async () => {
    const folder = path.join('/home/me', '<b>Music</b>');
    await suite.withReadyPage({ bridge: { czSaveFile: { failed: folder } } }, async (page) => {
      await page.click('#save');
      await H.settle(page);
      assert.deepEqual(await line(page, 'status3'), {
        text: `Couldn't save into ${folder}. Choose a folder you can write to and try again.`,
        bad: true,
        elements: 0,
      });
    });
  });

  it('after a failure, a cancel and a saved file read as before and lose the error style', async () => {
    await suite.withReadyPage({ bridge: { czSaveFile: { failed: '/home/me' } } }, async (page) => {
      await page.click('#save');
      await H.settle(page);
      for (const [answer, text] of [
        ['', 'Save cancelled.'],
        ['/home/me/x.zip', 'Saved to /home/me/x.zip. Unzip it to get each part as its own MIDI file.'],
        [{ other: 1 }, 'Save cancelled.'],
        [null, 'Save cancelled.'],
      ]) {
        await page.evaluate((a) => { window.__bridge.answers.czSaveFile = a; }, answer);
        await page.click('#save');
        await H.settle(page);
        assert.deepEqual(await line(page, 'status3'), { text, bad: false, elements: 0 }, JSON.stringify(answer));
      }
    });
  });
});

describe('a drag whose file could not be written', () => {
  const why = 'other users may open the folder /run/user/1000/<i>Cadenzium</i> (its modes are 755)';
  const unavailable = `Dragging is unavailable: ${why}. Save still works: it writes the MIDI files where you choose.`;

  for (const [what, start] of [
    ['a part', (page) => page.locator('#parts .partRow .drag').first().dispatchEvent('dragstart')],
    ['the whole song', (page) => page.dispatchEvent('#dragAll', 'dragstart')],
  ]) {
    it(`says so instead of promising a drop, for ${what}`, async () => {
      await suite.withReadyPage({ bridge: { czStartDrag: { failed: why } } }, async (page) => {
        await start(page);
        await H.settle(page);
        assert.deepEqual(await line(page, 'status3'), { text: unavailable, bad: true, elements: 0 });
      });
    });
  }

  it('promises the drop when the file was written', async () => {
    await suite.withReadyPage({ bridge: { czStartDrag: true } }, async (page) => {
      await page.dispatchEvent('#dragAll', 'dragstart');
      await H.settle(page);
      assert.deepEqual(await line(page, 'status3'),
        { text: 'Drop it on an empty spot below your tracks. Each part gets its own track.', bad: false, elements: 0 });
    });
  });
});
