'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');

const H = require('./helpers/harness');
const { Engine, CZScreen, songOf } = require('./helpers/oracle');
const { readWithMido, unzipCheck } = require('../js/helpers/outside-readers');

const suite = H.pageSuite();
const withPage = suite.withReadyPage;

function base64(bytes) {
  return Buffer.from(bytes).toString('base64');
}

async function lastCall(page, name) {
  const list = await H.calls(page, name);
  return list[list.length - 1].params;
}

function dragPart(page, name) {
  return page.locator('#parts .partRow', { has: page.locator('.partName', { hasText: name }) })
    .locator('.drag').dispatchEvent('dragstart');
}

// The same stream in the page and here, so a page without the bridge makes a song
// the test can make again.
function seeded(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

function installSeeded(seed) {
  let s = seed >>> 0;
  Math.random = () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

describe('inside the plug-in', () => {
  it('drags each part and the whole song as the engine writes them', async () => {
    await withPage({}, async (page) => {
      const [m] = await H.sentSongs(page);
      const song = songOf(m);
      for (const part of song.parts) {
        await dragPart(page, part.name);
        assert.deepEqual(await lastCall(page, 'czStartDrag'),
          [Engine.partFile(song, part), base64(Engine.toMidi(song, part.id))], part.name);
      }
      assert.equal(await H.text(page, '#status3'), 'Drop it on the track that has your melody sound, at bar 1.');
      await page.dispatchEvent('#dragAll', 'dragstart');
      const [name, data] = await lastCall(page, 'czStartDrag');
      assert.equal(name, `${Engine.fileBase(song)} - Full Song.mid`);
      assert.equal(data, base64(Engine.toMidi(song)));
      const [read] = readWithMido([Buffer.from(data, 'base64')]);
      assert.equal(read.tracks.length, song.parts.length + 1);
      assert.equal(await H.text(page, '#status3'), 'Drop it on an empty spot below your tracks. Each part gets its own track.');
    });
  });

  it('saves the MIDI pack through the save dialog and names where it went', async () => {
    const where = 'C:\\Users\\me\\Music\\<b>Songs</b>.zip';
    await withPage({ bridge: { czSaveFile: where } }, async (page) => {
      const [m] = await H.sentSongs(page);
      const pack = Engine.midiPack(songOf(m));
      await page.click('#save');
      await H.settle(page);
      assert.deepEqual(await lastCall(page, 'czSaveFile'), [`${pack.base} - MIDI files.zip`, base64(pack.zip)]);
      assert.equal(await H.text(page, '#status3'), `Saved to ${where}. Unzip it to get each part as its own MIDI file.`);
      assert.equal(await page.evaluate(() => document.querySelectorAll('#status3 b').length), 0);
    });
    await withPage({ bridge: { czSaveFile: '' } }, async (page) => {
      await page.click('#save');
      await H.settle(page);
      assert.equal(await H.text(page, '#status3'), 'Save cancelled.');
    });
  });

  it('maps the drums it drags and saves to the chosen pads, and shows them in General MIDI', async () => {
    let text;
    await withPage({}, async (page) => {
      text = (await H.calls(page, 'czSetSong'))[0].params[0];
    });
    const saved = JSON.parse(text);
    saved.ui.kit = { mode: 'standard' };
    await withPage({ bridge: { czGetSong: JSON.stringify(saved), czSaveFile: '/tmp/x.zip' } }, async (page) => {
      const song = songOf(saved);
      const sent = CZScreen.forDaw(song, { mode: 'standard' });
      assert.notEqual(sent, song);
      await dragPart(page, 'Drums');
      assert.deepEqual(await lastCall(page, 'czStartDrag'), [Engine.partFile(sent, sent.parts[0]), base64(Engine.toMidi(sent, 'drums-0'))]);
      await page.dispatchEvent('#dragAll', 'dragstart');
      assert.equal((await lastCall(page, 'czStartDrag'))[1], base64(Engine.toMidi(sent)));
      await page.click('#save');
      await H.settle(page);
      assert.equal((await lastCall(page, 'czSaveFile'))[1], base64(Engine.midiPack(sent).zip));
      await page.click('#out [data-v="midi"]');
      const [m] = await H.sentSongs(page);
      assert.deepEqual(m.parts[0].notes, sent.parts[0].notes.map((n) => [n.t, Math.max(10, n.d), n.n, n.v]));
      assert.deepEqual(m.ui.gmDrums[0], song.parts[0].notes.map((n) => [n.t, n.d, n.n, n.v]));
      assert.deepEqual(m.ui.kit, { mode: 'standard' });
    });
  });

  it('opens the website through the plug-in', async () => {
    await withPage({}, async (page) => {
      await page.click('#brandLink');
      assert.deepEqual(await lastCall(page, 'czOpenUrl'), ['https://brindlewick.com/cadenzium/']);
      assert.equal(page.url(), suite.site.origin + '/');
    });
  });
});

describe('in a plain browser', () => {
  it('makes a song, downloads the MIDI pack, and says what needs the plug-in', async () => {
    await withPage({ bridge: null, before: [installSeeded, 1234] }, async (page) => {
      const rand = seeded(1234);
      const vars = CZScreen.defaultVars(rand, { out: 'builtin', follow: false });
      vars.state.bpm = Engine.suggestBpm('trap', vars.state.seeds.song);
      vars.state.key = Engine.pickKey(rand, []);
      const song = CZScreen.makeSong(vars.state, 'basic', {});
      assert.equal(await H.text(page, '#title'), song.title);
      const pack = Engine.midiPack(song);
      const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save')]);
      assert.equal(download.suggestedFilename(), `${pack.base} - MIDI files.zip`);
      const bytes = fs.readFileSync(await download.path());
      assert.ok(bytes.equals(Buffer.from(pack.zip)));
      assert.equal(unzipCheck(bytes).length, song.parts.length + 2);
      assert.equal(await H.text(page, '#status3'), `Saved "${pack.base} - MIDI files.zip" to your Downloads folder.`);
      await dragPart(page, 'Bass / 808');
      assert.equal(await H.text(page, '#status3'), 'Dragging works inside your music program.');
      await page.click('#play');
      assert.equal(await H.text(page, '#status'), 'Open Cadenzium inside your music program to hear it.');
      await page.click('#reroll');
      assert.equal(await H.text(page, '#status'), 'New song.');
    });
  });
});
