'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');

const H = require('./helpers/harness');
const { Engine, CZScreen, songOf, noteRows, savedProject } = require('./helpers/oracle');

let browser;
let site;
let baseText;

before(async () => {
  const page = H.builtPage();
  site = await H.serve({ '/': page });
  browser = await H.launch();
  // One saved project the tests reopen and change.
  await withPage({}, async (p) => {
    await H.ready(p);
    await H.settle(p);
    baseText = (await H.calls(p, 'czSetSong'))[0].params[0];
  });
});

after(async () => {
  await browser.close();
  await site.close();
});

function withPage(options, fn) {
  return H.withPage(browser, site.origin, options, fn);
}

function savedWith(change) {
  const m = JSON.parse(baseText);
  change(m);
  return JSON.stringify(m);
}

async function reopened(page) {
  await H.ready(page);
  await H.settle(page);
  assert.deepEqual(await H.sentSongs(page), []);
}

async function lastSong(page) {
  const songs = await H.sentSongs(page);
  return songs[songs.length - 1];
}

function dialogShown(page) {
  return page.evaluate(() => !document.getElementById('lossBack').hidden);
}

function partRow(page, name) {
  return page.locator('#parts .partRow', { has: page.locator('.partName', { hasText: name }) });
}

const MELODY_EDITS = [[0, 240, 72, 90], [480, 240, 74, 90]];

describe('the hand-edit dialog', () => {
  it('asks before a new key replaces edited notes, and Keep my edits changes nothing', async () => {
    const text = savedWith((m) => { m.ui.edits = { melody: MELODY_EDITS }; m.ui.state.keyAuto = false; m.ui.state.key = 9; });
    await withPage({ bridge: { czGetSong: text } }, async (page) => {
      await reopened(page);
      await page.click('#more summary');
      await page.selectOption('#key', '2');
      assert.equal(await dialogShown(page), true);
      assert.equal(await H.text(page, '#lossTitle'), 'Replace your edited notes?');
      assert.equal(await H.text(page, '#lossTxt'),
        'A new key will replace the notes you edited by hand (melody). Keep my edits to leave things as they are.');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'lossNo');
      // The overlay covers the page: nothing behind it can be clicked.
      const covered = await page.evaluate(() => [[5, 5], [innerWidth / 2, innerHeight - 5], [innerWidth - 5, 5]]
        .every(([x, y]) => document.getElementById('lossBack').contains(document.elementFromPoint(x, y))));
      assert.equal(covered, true);
      await page.click('#lossNo');
      assert.equal(await dialogShown(page), false);
      assert.equal(await page.inputValue('#key'), '9');
      assert.deepEqual(await H.sentSongs(page), []);
      // Escape answers as Keep my edits does.
      await page.selectOption('#key', '2');
      await page.keyboard.press('Escape');
      assert.equal(await dialogShown(page), false);
      assert.equal(await page.inputValue('#key'), '9');
      assert.deepEqual(await H.sentSongs(page), []);
      // Replace them drops the edits and makes the song in the new key.
      await page.selectOption('#key', '2');
      await page.click('#lossGo');
      const m = await lastSong(page);
      assert.deepEqual(m.ui.edits, {});
      assert.equal(m.ui.state.key, 2);
      assert.equal(m.ui.state.keyAuto, false);
      assert.match(await H.text(page, '#status'), /^Every song will be in D until you change it back to "New key each song"\.$/);
    });
  });

  it('names an edited kind the song does not play by its name', async () => {
    const text = savedWith((m) => { m.ui.edits = { counter: [[0, 240, 72, 90]] }; });
    await withPage({ bridge: { czGetSong: text } }, async (page) => {
      await reopened(page);
      await page.click('#genres [data-v="pop"]');
      assert.equal(await H.text(page, '#lossTxt'),
        'Changing the style will replace the notes you edited by hand (counter-melody). Keep my edits to leave things as they are.');
    });
  });

  it('lets settings that keep edited notes act without asking', async () => {
    const text = savedWith((m) => { m.ui.edits = { melody: MELODY_EDITS }; });
    await withPage({ bridge: { czGetSong: text } }, async (page) => {
      await reopened(page);
      await page.click('#more summary');
      await page.click('#vibe [data-v="hype"]');
      await page.selectOption('#tracks', 'beat');
      assert.equal(await dialogShown(page), false);
      const songs = await H.sentSongs(page);
      assert.equal(songs.length, 2);
      assert.deepEqual(songs[1].ui.edits, { melody: MELODY_EDITS });
      assert.equal(songs[1].parts.length, 6);
      assert.deepEqual(songs[1].parts.find((p) => p.role === 'melody').notes, MELODY_EDITS);
      assert.equal(await H.text(page, '#status'), '6 parts.');
    });
  });
});

describe('Make a song', () => {
  it('with the bass kept makes only the melody and title new', async () => {
    await withPage({}, async (page) => {
      await H.ready(page);
      await H.settle(page);
      const [first] = await H.sentSongs(page);
      await partRow(page, 'Bass / 808').locator('.keep').click();
      const kept = await lastSong(page);
      assert.deepEqual(kept.ui.locked, { bass: true });
      assert.equal(await H.text(page, '#status'), 'Bass / 808 is kept. Make a song changes everything else.');
      assert.equal(await partRow(page, 'Bass / 808').locator('.keep').textContent(), '\u2713 Kept');
      await page.click('#reroll');
      const next = await lastSong(page);
      const a = first.ui.state.seeds;
      const b = next.ui.state.seeds;
      assert.deepEqual([b.song, b.chords, b.drums, b.bass], [a.song, a.chords, a.drums, a.bass]);
      assert.notEqual(b.melody, a.melody);
      assert.equal(typeof b.title, 'number');
      assert.equal(next.ui.state.key, first.ui.state.key);
      assert.equal(next.bpm, first.bpm);
      assert.equal(next.len, first.len);
      assert.deepEqual(next.parts[1].notes, first.parts[1].notes);
      assert.deepEqual(next.parts.map((p) => p.notes), songOf(next).parts.map((p) => noteRows(p.notes)));
      assert.equal(await H.text(page, '#status'), 'New song. Kept your bass, and the chords under them.');
      const recent = JSON.parse(await page.evaluate(() => localStorage.getItem('cadenzium-plugin-recent')));
      assert.equal(recent.length, 2);
      assert.deepEqual(recent[0], songOf(next).sig);
    });
  });

  it('with nothing kept draws a new song at its own tempo', async () => {
    await withPage({}, async (page) => {
      await H.ready(page);
      await H.settle(page);
      const [first] = await H.sentSongs(page);
      await page.click('#reroll');
      const next = await lastSong(page);
      assert.notEqual(next.ui.state.seeds.song, first.ui.state.seeds.song);
      assert.equal(next.bpm, Engine.suggestBpm('trap', next.ui.state.seeds.song));
      assert.equal(await H.text(page, '#status'), 'New song.');
      assert.equal(await H.text(page, '#title'), next.title);
    });
  });

  it('asks first when an edited part would be lost, and not for a kept one', async () => {
    const text = savedWith((m) => { m.ui.edits = { melody: MELODY_EDITS }; });
    await withPage({ bridge: { czGetSong: text } }, async (page) => {
      await reopened(page);
      await page.click('#reroll');
      assert.equal(await dialogShown(page), true);
      assert.match(await H.text(page, '#lossTxt'), /^A new song will replace the notes you edited by hand \(melody\)\./);
      await page.click('#lossNo');
      await partRow(page, 'Melody (hook)').locator('.keep').click();
      await page.click('#reroll');
      assert.equal(await dialogShown(page), false);
      const m = await lastSong(page);
      assert.deepEqual(m.ui.edits, { melody: MELODY_EDITS });
      assert.equal(await H.text(page, '#status'), 'New song. Kept your melody, and the chords under them.');
    });
  });
});

// Installed before the page's scripts: Math.random answers from window.__randoms
// while it holds values, then as usual.
function queuedRandom() {
  const real = Math.random;
  window.__randoms = [];
  Math.random = () => (window.__randoms.length > 0 ? window.__randoms.shift() : real());
}

function queueRandoms(page, values) {
  return page.evaluate((list) => { window.__randoms = list; }, values);
}

function randomsLeft(page) {
  return page.evaluate(() => window.__randoms.length);
}

// The random value from which the page draws exactly this seed.
function drawing(seed) {
  return seed / 2 ** 31;
}

describe('Try another', () => {
  const SEEDS = JSON.parse(savedProject()).ui.state.seeds;

  function tryAnother(page, name) {
    return partRow(page, name).locator('.retry').click();
  }

  it('tries up to 12 seeds for a new pattern and keeps the last one built', async () => {
    const same = drawing(SEEDS.chords);
    const other = 0.25;
    const before = songOf(JSON.parse(savedProject()));
    const changed = songOf(JSON.parse(savedProject((v) => { v.state.seeds.chords = Math.floor(other * 2 ** 31); })));
    assert.notDeepEqual(changed.parts[2].notes, before.parts[2].notes, 'the other seed makes other chords');
    await withPage({ bridge: { czGetSong: savedProject() }, before: [queuedRandom] }, async (page) => {
      await reopened(page);
      // Eleven tries give the chords already there; the twelfth finds new ones.
      await queueRandoms(page, Array(11).fill(same).concat([other]));
      await tryAnother(page, 'Chords');
      assert.equal(await randomsLeft(page), 0);
      const found = await lastSong(page);
      assert.equal(found.ui.state.seeds.chords, Math.floor(other * 2 ** 31));
      assert.deepEqual(found.parts[2].notes, noteRows(changed.parts[2].notes));
      assert.match(await H.text(page, '#status'), /^New chords\. /);
      // Twelve tries that find nothing new keep the last song built and say so.
      const now = drawing(found.ui.state.seeds.chords);
      await queueRandoms(page, Array(12).fill(now).concat([same]));
      await tryAnother(page, 'Chords');
      assert.equal(await randomsLeft(page), 1, 'no thirteenth seed is drawn');
      const songs = await H.sentSongs(page);
      assert.equal(songs.length, 2);
      assert.deepEqual(songs[1].parts, found.parts);
      assert.equal(await H.text(page, '#status'),
        "That's the only chords pattern Trap has for a loop this short. Longer songs have more.");
    });
  });

  it('on the chords drops the chords picked by hand', async () => {
    const text = savedProject((v) => {
      v.state.chordOverrides = { '2.0': 'iv' };
      v.state.progVerse = ['i', 'bVI', 'bIII', 'bVII'];
      v.state.progChorus = ['i', 'bVI', 'iv', 'V'];
    });
    await withPage({ bridge: { czGetSong: text } }, async (page) => {
      await reopened(page);
      await tryAnother(page, 'Chords');
      const m = await lastSong(page);
      assert.deepEqual([m.ui.state.chordOverrides, m.ui.state.progVerse, m.ui.state.progChorus], [{}, null, null]);
      assert.notEqual(m.ui.state.seeds.chords, SEEDS.chords);
      assert.equal(await page.locator('#chordStrip button.changed').count(), 0);
      assert.equal(await page.inputValue('#pvVerse'), '');
    });
  });

  it('asks first only for the part edited by hand, and gives the focus back to its row', async () => {
    const text = savedWith((m) => { m.ui.edits = { melody: MELODY_EDITS }; });
    await withPage({ bridge: { czGetSong: text } }, async (page) => {
      await reopened(page);
      const saved = JSON.parse(text).ui.state.seeds;
      await tryAnother(page, 'Bass / 808');
      assert.equal(await dialogShown(page), false);
      const bass = await lastSong(page);
      assert.notEqual(bass.ui.state.seeds.bass, saved.bass);
      assert.deepEqual(bass.ui.edits, { melody: MELODY_EDITS });
      assert.match(await H.text(page, '#status'), /^New bass\. /);

      await tryAnother(page, 'Melody (hook)');
      assert.equal(await dialogShown(page), true);
      assert.equal(await H.text(page, '#lossTxt'),
        'Try another will replace the notes you edited by hand (melody). Keep my edits to leave things as they are.');
      await page.click('#lossGo');
      const melody = await lastSong(page);
      assert.deepEqual(melody.ui.edits, {});
      assert.notEqual(melody.ui.state.seeds.melody, bass.ui.state.seeds.melody);
      assert.deepEqual(melody.parts.map((p) => p.notes), songOf(melody).parts.map((p) => noteRows(p.notes)));
      // The row was drawn anew; the focus is on its new Try another.
      assert.equal(await page.evaluate(() => document.activeElement.dataset.focus), 'melody-3 retry');
    });
  });

  it('on the kick of split drums draws the drums anew and names every other part that moved', async () => {
    const text = savedProject((v) => {
      v.trackSet = 'producer';
      v.locked = { hats: true };
    });
    const saved = JSON.parse(text);
    await withPage({ bridge: { czGetSong: text }, before: [queuedRandom] }, async (page) => {
      await reopened(page);
      await queueRandoms(page, [0.4]);
      await tryAnother(page, 'Kick');
      const m = await lastSong(page);
      assert.deepEqual(m.ui.state.seeds, Object.assign({}, saved.ui.state.seeds, { drums: Math.floor(0.4 * 2 ** 31) }));
      const before = songOf(saved);
      const after = songOf(m);
      assert.deepEqual(m.parts.map((p) => p.notes), after.parts.map((p) => noteRows(p.notes)));
      const expected = CZScreen.tryAnotherStatus(before.parts[0], before, after, { hats: true }, 'Trap', true);
      assert.match(expected, /^New kick\. The .+ changed with it to fit \(even though you kept the hats & cymbals\)\.$/);
      assert.equal(await H.text(page, '#status'), expected);
    });
  });
});

describe('the part rows', () => {
  it('move a part by octaves, edited notes included', async () => {
    const text = savedWith((m) => { m.ui.edits = { melody: MELODY_EDITS }; });
    await withPage({ bridge: { czGetSong: text } }, async (page) => {
      await reopened(page);
      await partRow(page, 'Melody (hook)').locator('[aria-label="Higher"]').click();
      const m = await lastSong(page);
      assert.equal(m.ui.state.octave.melody, 1);
      assert.deepEqual(m.ui.edits.melody, [[0, 240, 84, 90], [480, 240, 86, 90]]);
      assert.equal(await H.text(page, '#status'), 'Melody (hook) now plays 1 octave higher.');
      assert.match(await partRow(page, 'Melody (hook)').locator('.partInfo').textContent(), /1 octave higher/);
    });
  });

  it('switch the output and show the routing steps for the host', async () => {
    await withPage({}, async (page) => {
      await H.ready(page);
      await page.click('#out [data-v="midi"]');
      const m = await lastSong(page);
      assert.equal(m.out, 'midi');
      assert.equal(await page.evaluate(() => localStorage.getItem('cadenzium-plugin-out')), 'midi');
      assert.equal(await page.evaluate(() => document.getElementById('routing').hidden), false);
      assert.equal(await page.locator('#routeSteps li').count(), 4);
      assert.deepEqual(await page.locator('#routeSteps li:nth-child(2) b').allTextContents(), ['F4', 'In', 'Cadenzium', 'MIDI output', 'Out']);
      assert.deepEqual(await page.locator('#chanList .chanTag').allTextContents(),
        ['Drums \u2192 10', 'Bass / 808 \u2192 1', 'Chords \u2192 2', 'Melody (hook) \u2192 3']);
      assert.equal(await page.locator('.soundBox').count(), 0);
      await page.click('#follow [data-v="along"]');
      assert.equal((await lastSong(page)).follow, true);
      assert.equal(await H.text(page, '#status'),
        "Cadenzium plays along when Studio One plays. Turn this off once the parts are on your tracks, or you'll hear them twice.");
    });
  });

  it('stack their buttons under the name on a screen of 600 px or less', async () => {
    await withPage({}, async (page) => {
      await H.ready(page);
      const layout = () => page.evaluate(() => {
        const row = document.querySelectorAll('#parts .partRow')[1];
        const name = row.querySelector('.partName').getBoundingClientRect();
        const boxes = [...row.querySelectorAll('.rowBtns > *')].map((b) => b.getBoundingClientRect());
        const middles = new Set(boxes.map((b) => Math.round(b.top + b.height / 2)));
        return { below: boxes.every((b) => b.top >= name.bottom), oneLine: middles.size === 1 };
      });
      await page.setViewportSize({ width: 600, height: 760 });
      assert.deepEqual(await layout(), { below: true, oneLine: false });
      await page.setViewportSize({ width: 601, height: 760 });
      assert.deepEqual(await layout(), { below: false, oneLine: true });
    });
  });

  it('pick sounds, tone and release for the built-in preview', async () => {
    await withPage({}, async (page) => {
      await H.ready(page);
      const row = partRow(page, 'Chords');
      await row.locator('select').selectOption('strings');
      assert.deepEqual((await lastSong(page)).ui.sounds, { chords: 'strings' });
      assert.equal((await lastSong(page)).parts[2].sound, 'strings');
      assert.equal(await H.text(page, '#status'), 'Chords now sounds like strings.');
      await row.locator('input[aria-label="Tone for Chords"]').fill('50');
      assert.deepEqual((await lastSong(page)).ui.tone, { chords: 2 });
      assert.equal((await lastSong(page)).parts[2].bright, 2);
      assert.equal(await H.text(page, '#status'), 'Chords tone: bright.');
      await row.locator('select').selectOption('');
      assert.deepEqual((await lastSong(page)).ui.sounds, {});
      assert.equal(await H.text(page, '#status'), "Chords is back on the style's sound.");
      assert.deepEqual(await partRow(page, 'Drums').locator('select option').allTextContents(),
        ['Style sound (Electronic drums)', 'Electronic drums', 'Acoustic drums']);
    });
  });
});

describe('the host\'s tempo', () => {
  async function emitPos(page, pos) {
    await page.evaluate((p) => window.__bridge.emit('czPos', p), pos);
  }

  it('is followed at once on screen and sent once it settles', async () => {
    const pos = { tick: 0, playing: false, host: false, bpm: 120 };
    await withPage({ bridge: { czGetPos: pos } }, async (page) => {
      await H.ready(page);
      await H.settle(page);
      assert.equal((await H.sentSongs(page))[0].bpm, 120);
      await emitPos(page, Object.assign({}, pos, { bpm: 120.004 }));
      await page.clock.runFor(1000);
      assert.equal((await H.sentSongs(page)).length, 1, 'the same hundredths are no change');
      await emitPos(page, Object.assign({}, pos, { bpm: 121 }));
      assert.match(await H.text(page, '#meta'), /Tempo 121 BPM/);
      await page.clock.runFor(200);
      await emitPos(page, Object.assign({}, pos, { bpm: 122 }));
      await page.clock.runFor(499);
      assert.equal((await H.sentSongs(page)).length, 1);
      await page.clock.runFor(1);
      const songs = await H.sentSongs(page);
      assert.equal(songs.length, 2);
      assert.equal(songs[1].bpm, 122);
      assert.equal(songs[1].ui.state.bpm, 122);
      assert.equal(await H.text(page, '#bpmOut'), '122 BPM');
      await emitPos(page, Object.assign({}, pos, { bpm: 500 }));
      await page.clock.runFor(1000);
      assert.equal((await H.sentSongs(page)).length, 2);
    });
  });

  it('outside the style\'s range brings the tempo note', async () => {
    await withPage({ bridge: { czGetPos: { tick: 0, playing: false, host: false, bpm: 175 } } }, async (page) => {
      await H.ready(page);
      const [m] = await H.sentSongs(page);
      const suggest = songOf(m).suggestBpm;
      assert.equal(await H.text(page, '#tempoNote'),
        `Trap usually runs 130\u2013160 BPM. Studio One is at 175, and Cadenzium uses its tempo. This song was written for about ${suggest} BPM: set Studio One to ${suggest} to hear it that way.`);
      assert.equal(await page.evaluate(() => document.getElementById('tempoNote').hidden), false);
    });
  });
});

describe('playback', () => {
  async function emitPos(page, pos) {
    await page.evaluate((p) => window.__bridge.emit('czPos', p), pos);
  }

  it('starts and stops the preview, jumps and plays from the progress bar', async () => {
    await withPage({}, async (page) => {
      await H.ready(page);
      const [m] = await H.sentSongs(page);
      const song = songOf(m);
      await page.click('#play');
      assert.deepEqual((await H.calls(page, 'czTransport')).map((c) => c.params), [[true, 0]]);
      await emitPos(page, { tick: song.bars * 1920 / 2, playing: true, host: false, bpm: 0 });
      assert.equal(await H.text(page, '#playTxt'), 'Stop');
      assert.equal(await page.evaluate(() => document.getElementById('pbarFill').style.width), '50%');
      const chorus = song.sections.find((s) => s.type === 'chorus');
      await page.click('#jumps button.chorus');
      assert.deepEqual((await H.calls(page, 'czTransport')).map((c) => c.params), [[true, 0], [false, 0]]);
      await page.clock.runFor(60);
      assert.deepEqual((await H.calls(page, 'czTransport')).map((c) => c.params).slice(2), [[true, chorus.start * 1920]]);
      await emitPos(page, { tick: 0, playing: false, host: false, bpm: 0 });
      assert.equal(await H.text(page, '#playTxt'), 'Play');
      const box = await page.locator('#pbar').boundingBox();
      await page.mouse.click(box.x + box.width * 0.25, box.y + box.height / 2);
      const [, tick] = (await H.calls(page, 'czTransport')).pop().params;
      assert.ok(Math.abs(tick - song.bars * 1920 * 0.25) <= song.bars * 1920 / box.width, String(tick));
      assert.equal(await H.text(page, '#jumps'), 'Jump to:' + CZJumps(song.sections));
    });
  });

  it('waits while the host plays', async () => {
    await withPage({}, async (page) => {
      await H.ready(page);
      await emitPos(page, { tick: 960, playing: true, host: true, bpm: 0 });
      assert.equal(await H.text(page, '#playTxt'), 'Studio One is playing');
      assert.equal(await page.evaluate(() => document.getElementById('play').disabled), true);
      assert.equal(await page.getAttribute('#play', 'title'), 'Stop Studio One to hear ideas here');
      await page.click('#jumps button >> nth=0');
      assert.deepEqual(await H.calls(page, 'czTransport'), []);
    });
  });
});

// The jump labels the page should show: the section's name, numbered when its type repeats.
function CZJumps(sections) {
  const count = {};
  sections.forEach((s) => { count[s.type] = (count[s.type] || 0) + 1; });
  return sections.map((s) => {
    const name = s.type === 'pre' ? 'Pre' : s.type === 'post' ? 'Post' : s.type[0].toUpperCase() + s.type.slice(1);
    return count[s.type] > 1 ? `${name} ${s.n}` : name;
  }).join('');
}
