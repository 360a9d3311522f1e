'use strict';
// What the screen says when the program cannot do what was asked: a Save that could
// not write its file.
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const H = require('./helpers/harness');

const suite = H.pageSuite();

async function line(page, id) {
  return page.evaluate((i) => {
    const el = document.getElementById(i);
    return { text: el.textContent, bad: el.classList.contains('bad'), elements: el.children.length };
  }, id);
}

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
