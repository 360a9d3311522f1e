'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const H = require('./helpers/harness');
const { CZScreen, songOf, noteRows } = require('./helpers/oracle');
const { loadScripts } = require('../js/helpers/load-scripts');
const { FULL_KIT, bytes, groupData } = require('../js/helpers/kit-fixtures');

const { CZDrumMap } = loadScripts('app/app/drummap.js');

const KIT_STORE = 'cadenzium-plugin-drumkits';
const NO_READ = "Couldn't read the pads in this kit. Use Learn my drum pads instead.";
const LAYOUT_TAIL = ' Used for My tracks, Drag and Save MIDI. Cadenzium sounds keep their own kit.';
const MIDI_OUT = { 'cadenzium-plugin-out': 'midi' };
const KIT_BYTES = groupData(FULL_KIT);

const suite = H.pageSuite();
const withPage = suite.withReadyPage;

function base64(data) {
  return Buffer.from(data).toString('base64');
}

// The layout the page should make of a kit file, read here by the same reader.
async function readHere(data, fileName) {
  return CZDrumMap.layoutFromFileAsync(data, fileName);
}

function learnedKit(name) {
  return CZDrumMap.clean(Object.assign(CZDrumMap.fromLearned('my pads', { kick: 36 }), { name }));
}

async function lastSong(page) {
  const songs = await H.sentSongs(page);
  return songs[songs.length - 1];
}

function answerPick(page, answer) {
  return page.evaluate((a) => { window.__bridge.answers.czPickKit = a; }, answer);
}

function stored(page) {
  return page.evaluate((key) => JSON.parse(localStorage.getItem(key)), KIT_STORE);
}

// What the drum pad block shows.
function block(page) {
  return page.evaluate(() => {
    const menu = document.getElementById('kitMode');
    const group = menu.querySelector('optgroup');
    const hint = document.getElementById('kitHint');
    const status = document.getElementById('status3');
    return {
      value: menu.value,
      modes: Array.from(menu.querySelectorAll(':scope > option')).map((o) => o.textContent),
      listed: group ? Array.from(group.children).map((o) => o.textContent) : [],
      groupLabel: group ? group.label : null,
      pick: !document.getElementById('kitPick').hidden,
      learnAgain: !document.getElementById('kitLearn').hidden,
      hint: hint.textContent,
      warn: hint.classList.contains('warn'),
      status: status.textContent,
      bad: status.classList.contains('bad'),
    };
  });
}

async function waitForStatus(page, text) {
  await H.waitFor(async () => (await H.text(page, '#status3')) === text, `the status "${text}"`);
}

describe('the kit choice inside the plug-in', () => {
  it('reads a kit through the native dialog and sends the drums on its pads', async () => {
    const lay = await readHere(KIT_BYTES, 'Boom Kit.mxgrp');
    const kit = CZDrumMap.clean(lay);
    const answer = { name: 'Boom Kit.mxgrp', data: base64(KIT_BYTES) };
    await withPage({ bridge: { czPickKit: answer }, storage: MIDI_OUT }, async (page) => {
      const first = await lastSong(page);
      assert.equal(first.ui.kit, null);
      const gm = await block(page);
      assert.deepEqual(gm.modes, ['General MIDI', 'Standard Maschine pads', 'Read my Maschine kit', 'Learn my drum pads']);
      assert.deepEqual([gm.value, gm.listed, gm.pick, gm.learnAgain, gm.warn], ['gm', [], false, false, true]);
      assert.equal(gm.hint, `${CZDrumMap.HINT} Drums go out in General MIDI now.`);

      await page.selectOption('#kitMode', 'maschine');
      await waitForStatus(page, lay.text);
      assert.deepEqual((await H.calls(page, 'czPickKit')).map((c) => c.params), [[]]);
      const m = await lastSong(page);
      assert.deepEqual(m.ui.kit, kit);
      const song = songOf(m);
      const sent = CZScreen.forDaw(song, kit);
      assert.notDeepEqual(m.parts[0].notes, first.parts[0].notes);
      assert.deepEqual(m.parts[0].notes, noteRows(sent.parts[0].notes));
      assert.deepEqual(m.ui.gmDrums[0], song.parts[0].notes.map((n) => [n.t, n.d, n.n, n.v]));
      assert.deepEqual(m.parts.slice(1), first.parts.slice(1));

      assert.deepEqual(await block(page), {
        value: 'maschine', modes: gm.modes, listed: ['Boom Kit'], groupLabel: 'Your kits', pick: true, learnAgain: false,
        hint: kit.text + LAYOUT_TAIL, warn: false, status: lay.text, bad: false,
      });
      assert.deepEqual(await stored(page), { 'Boom Kit': kit });
    });
  });

  it('keeps the choice when the pick is cancelled, and tells a listed kit from a freshly read one', async () => {
    const boom = CZDrumMap.clean(await readHere(KIT_BYTES, 'Boom.mxgrp'));
    const storage = Object.assign({ [KIT_STORE]: JSON.stringify({ Boom: boom, Other: learnedKit('Other') }) }, MIDI_OUT);
    await withPage({ bridge: { czPickKit: '' }, storage }, async (page) => {
      await page.selectOption('#kitMode', 'standard');
      const standard = CZDrumMap.standard().text;
      assert.equal((await block(page)).status, standard);
      assert.deepEqual((await lastSong(page)).ui.kit, { mode: 'standard' });
      const sends = (await H.sentSongs(page)).length;

      await page.selectOption('#kitMode', 'maschine');
      await H.settle(page);
      assert.equal((await H.calls(page, 'czPickKit')).length, 1);
      const kept = await block(page);
      assert.deepEqual([kept.value, kept.status, kept.bad, kept.listed], ['standard', standard, false, ['Boom', 'Other']]);
      assert.equal((await H.sentSongs(page)).length, sends);

      await page.selectOption('#kitMode', 'kit:Boom');
      const listed = await block(page);
      assert.deepEqual([listed.value, listed.status, listed.pick], ['kit:Boom', boom.text, true]);
      assert.deepEqual((await lastSong(page)).ui.kit, boom);
      assert.deepEqual(Object.keys(await stored(page)), ['Other', 'Boom']);

      await answerPick(page, { name: 'Boom.mxgrp', data: base64(KIT_BYTES) });
      await page.click('#kitPick');
      await H.waitFor(async () => (await H.calls(page, 'czPickKit')).length === 2, 'the second pick');
      await H.waitFor(async () => (await block(page)).value === 'maschine', 'the read kit');
      assert.deepEqual((await block(page)).listed, ['Other', 'Boom']);
    });
  });

  it('keeps at most 50 kits: reading a 51st drops the oldest', async () => {
    const kits = {};
    for (let i = 1; i <= 50; i++) kits[`kit ${i}`] = learnedKit(`kit ${i}`);
    const storage = { [KIT_STORE]: JSON.stringify(kits) };
    await withPage({ bridge: { czPickKit: { name: 'Newest.vstpreset', data: base64(KIT_BYTES) } }, storage }, async (page) => {
      assert.equal((await block(page)).listed.length, 50);
      await page.selectOption('#kitMode', 'maschine');
      await H.waitFor(async () => (await block(page)).value === 'maschine', 'the read kit');
      const names = Object.keys(await stored(page));
      assert.equal(names.length, 50);
      assert.deepEqual([names[0], names[49]], ['kit 2', 'Newest']);
      assert.deepEqual((await block(page)).listed, names);
    });
  });

  it('shows a kit name with markup as text, and a kit it cannot read as an error that keeps the choice', async () => {
    // No "/" in it: the reader takes a name after the last one as the file's.
    const name = '<img src=x onerror="window.__hit=1"><b>Kit &amp; co';
    const answer = { name: `${name}.mxgrp`, data: base64(KIT_BYTES) };
    const storage = { [KIT_STORE]: JSON.stringify({ '<i>stored</i>': learnedKit('<i>stored</i>') }) };
    await withPage({ bridge: { czPickKit: answer }, storage }, async (page) => {
      await page.selectOption('#kitMode', 'maschine');
      const lay = await readHere(KIT_BYTES, answer.name);
      await waitForStatus(page, lay.text);
      assert.ok(lay.text.includes(`"${name}"`));
      const shown = await block(page);
      assert.deepEqual(shown.listed, ['<i>stored</i>', name]);
      assert.equal(shown.hint, CZDrumMap.clean(lay).text + LAYOUT_TAIL);
      assert.equal(await page.evaluate(() => document.querySelectorAll('img, #kitBlock b, #kitBlock i, #status3 *').length), 0);
      assert.equal(await page.evaluate(() => window.__hit), undefined);

      await answerPick(page, { name: 'Broken.mxgrp', data: base64(bytes('not a kit', new Array(100).fill(1))) });
      await page.click('#kitPick');
      await waitForStatus(page, NO_READ);
      const after = await block(page);
      assert.deepEqual([after.value, after.bad, after.listed.length], ['maschine', true, 2]);
      assert.equal((await lastSong(page)).ui.kit.name, name);
    });
  });
});

function learnState(page) {
  return page.evaluate(() => ({
    open: !document.getElementById('learnBack').hidden,
    step: document.getElementById('learnStep').textContent,
    lines: Array.from(document.querySelectorAll('#learnList li')).map((li) => li.textContent),
    now: Array.from(document.querySelectorAll('#learnList li')).findIndex((li) => li.classList.contains('now')),
    warn: document.getElementById('learnWarn').hidden ? null : document.getElementById('learnWarn').textContent,
    skip: !document.getElementById('learnSkip').hidden,
    save: !document.getElementById('learnSave').disabled,
    saveTitle: document.getElementById('learnSave').title,
    msg: document.getElementById('learnMsg').textContent,
    focus: document.activeElement.id,
  }));
}

function hit(page, payload) {
  return page.evaluate((p) => window.__bridge.emit('czLearnNote', p), payload);
}

async function learnCalls(page) {
  return (await H.calls(page, 'czLearn')).map((c) => c.params);
}

describe('learning pads inside the plug-in', () => {
  it('learns pads step by step, counts a double trigger once, skips, and saves the pads as the choice', async () => {
    await withPage({ storage: MIDI_OUT }, async (page) => {
      await page.selectOption('#kitMode', 'learned');
      const opened = await learnState(page);
      assert.deepEqual(opened, {
        open: true, step: 'Hit your kick pad.', now: 0, warn: null, skip: true, save: false,
        saveTitle: 'Hit at least one pad first', focus: 'learnSkip',
        msg: "Play your pads into Cadenzium's track. Select its track (or arm it) so your controller plays into it.",
        lines: ['Kick: waiting', 'Snare: ', 'Clap: ', 'Closed hat: ', 'Open hat: ', 'Crash: ', 'Perc: '],
      });
      assert.deepEqual(await learnCalls(page), [[true]]);
      assert.equal((await block(page)).value, 'gm');

      await hit(page, { note: 36 });
      assert.equal((await learnState(page)).step, 'Hit your snare pad.');
      await page.clock.runFor(299);
      await hit(page, { note: 36 });
      assert.equal((await learnState(page)).step, 'Hit your snare pad.');
      await page.clock.runFor(1);
      await hit(page, 36);
      const twice = await learnState(page);
      assert.equal(twice.step, 'Hit your clap pad.');
      assert.equal(twice.warn, "Kick and snare are both on C1 (36). If that's not what you meant, Cancel and learn them again.");
      assert.deepEqual([twice.save, twice.saveTitle], [true, '']);

      await page.click('#learnSkip');
      await hit(page, { note: 42 });
      const learned = await learnState(page);
      assert.deepEqual(learned.lines.slice(0, 5),
        ['Kick: C1 (36)', 'Snare: C1 (36)', 'Clap: skipped', 'Closed hat: F#1 (42)', 'Open hat: waiting']);
      assert.equal(learned.now, 4);
      assert.equal(await page.evaluate(() => document.querySelectorAll('#learnList li b').length), 5);

      await page.click('#learnSave');
      const lay = CZDrumMap.fromLearned('my pads', { kick: 36, snare: 36, clap: null, hat: 42 });
      const kit = CZDrumMap.clean(lay);
      assert.equal((await learnState(page)).open, false);
      assert.deepEqual(await learnCalls(page), [[true], [false]]);
      const shown = await block(page);
      assert.deepEqual([shown.value, shown.learnAgain, shown.pick, shown.status, shown.listed],
        ['learned', true, false, lay.text, ['my pads']]);
      const m = await lastSong(page);
      assert.deepEqual(m.ui.kit, kit);
      assert.deepEqual(m.parts[0].notes, noteRows(CZScreen.forDaw(songOf(m), kit).parts[0].notes));
      assert.deepEqual(await stored(page), { 'my pads': kit });

      // Learning again starts over; Escape closes the dialog and keeps the pads.
      const sends = (await H.sentSongs(page)).length;
      await page.click('#kitLearn');
      assert.deepEqual((await learnState(page)).lines[0], 'Kick: waiting');
      await hit(page, 40);
      await page.keyboard.press('Escape');
      assert.equal((await learnState(page)).open, false);
      assert.deepEqual(await learnCalls(page), [[true], [false], [true], [false]]);
      assert.equal((await H.sentSongs(page)).length, sends);
      assert.deepEqual((await block(page)).value, 'learned');
      await hit(page, 38);
      assert.equal((await learnState(page)).open, false);
    });
  });

  it('says all done after the seventh step and ignores further notes', async () => {
    await withPage({}, async (page) => {
      await page.selectOption('#kitMode', 'learned');
      for (const note of [36, 38, 39, 42, 46, 49, 63]) await hit(page, note);
      await hit(page, 64);
      const done = await learnState(page);
      assert.deepEqual([done.step, done.skip, done.now, done.lines[6]],
        ['All done. Press Save to use these pads.', false, -1, 'Perc: D#3 (63)']);
      await page.click('#learnCancel');
      assert.deepEqual(await learnCalls(page), [[true], [false]]);
      assert.equal((await block(page)).value, 'gm');
      assert.equal(await stored(page), null);
    });
  });
});

describe('the kit choice in a plain browser', () => {
  it('reads a kit from the file input, and refuses a file above 16 MiB before reading it', async () => {
    await withPage({ bridge: null }, async (page) => {
      await page.selectOption('#kitMode', 'learned');
      const learn = await learnState(page);
      assert.deepEqual([learn.msg, learn.save], ['Learning pads works inside your music program.', false]);
      await page.click('#learnCancel');

      const lay = await readHere(KIT_BYTES, 'Plain Kit.mxgrp');
      const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.selectOption('#kitMode', 'maschine')]);
      await chooser.setFiles({ name: 'Plain Kit.mxgrp', mimeType: 'application/octet-stream', buffer: Buffer.from(KIT_BYTES) });
      await waitForStatus(page, lay.text);
      const read = await block(page);
      assert.deepEqual([read.value, read.listed, read.bad], ['maschine', ['Plain Kit'], false]);
      assert.deepEqual(await stored(page), { 'Plain Kit': CZDrumMap.clean(lay) });

      // A kit the reader would read, made one byte too big; handed over by its path,
      // as sending 16 MiB through the browser's protocol is slow.
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'cz-kit-'));
      try {
        const big = path.join(dir, 'Big Kit.mxgrp');
        fs.writeFileSync(big, Buffer.concat([Buffer.from(KIT_BYTES), Buffer.alloc(16777217 - KIT_BYTES.length)]));
        const [again] = await Promise.all([page.waitForEvent('filechooser'), page.click('#kitPick')]);
        await again.setFiles(big);
        await waitForStatus(page, NO_READ);
      } finally {
        fs.rmSync(dir, { recursive: true, force: true });
      }
      const refused = await block(page);
      assert.deepEqual([refused.value, refused.bad, refused.listed], ['maschine', true, ['Plain Kit']]);
    });
  });
});
