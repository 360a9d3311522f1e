'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');

const H = require('./helpers/harness');
const { Engine, CZScreen, songOf, noteRows } = require('./helpers/oracle');

const RECENT = 'cadenzium-plugin-recent';

const { withPage } = H.pageSuite(() => {
  const page = H.builtPage();
  // The same page, with a song engine that cannot rebuild one saved setting.
  const broken = page.replace('function generate(opts) {',
    "function generate(opts) { if (opts.strum === 77) throw new Error('cannot rebuild');");
  assert.notEqual(broken, page);
  return { '/': page, '/index.html': page, '/broken.html': broken };
});

// Waits for the first song, lets every pending answer and timer run, and gives the
// songs the page sent.
async function started(page) {
  await H.ready(page);
  await H.settle(page);
  await page.clock.runFor(3000);
  await H.settle(page);
  return H.sentSongs(page);
}

function partsShown(page) {
  return page.evaluate(() => [...document.querySelectorAll('#parts .partRow')].map((row) => ({
    name: row.querySelector('.partName').textContent,
    info: row.querySelector('.partInfo').textContent,
  })));
}

// A saved message as the page itself wrote it, from a first instance.
async function savedMessage(options = {}) {
  let text;
  await withPage(options, async (page) => {
    await started(page);
    text = (await H.calls(page, 'czSetSong'))[0].params[0];
  });
  return text;
}

describe('a new instance', () => {
  it('asks for the host, the saved song and the position, then sends its one song', async () => {
    await withPage({}, async (page) => {
      const songs = await started(page);
      const names = (await H.calls(page)).map((c) => c.name);
      assert.deepEqual(names, ['czHostName', 'czGetSong', 'czGetPos', 'czSetSong']);
      assert.equal(songs.length, 1);
      const m = songs[0];
      assert.equal(m.v, 2);
      assert.equal(m.out, 'builtin');
      assert.equal(m.follow, false);
      assert.equal(m.ui.trackSet, 'basic');
      assert.equal(m.ui.engine, 3);
      assert.equal(m.ui.state.genre, 'trap');
      assert.equal(m.ui.state.mode, 'minor');
      assert.equal(m.bpm, Engine.suggestBpm('trap', m.ui.state.seeds.song));
      assert.equal(m.ui.state.bpm, m.bpm);
      const song = songOf(m);
      assert.equal(m.title, song.title);
      assert.equal(m.len, song.bars * 1920);
      assert.deepEqual(m.parts.map((p) => p.ch), [10, 1, 2, 3]);
      assert.deepEqual(m.parts.map((p) => p.notes), song.parts.map((p) => noteRows(p.notes)));
      assert.equal(await H.text(page, '#title'), song.title);
      assert.deepEqual((await partsShown(page)).map((p) => p.name), ['Drums', 'Bass / 808', 'Chords', 'Melody (hook)']);
      const stored = JSON.parse(await page.evaluate((k) => localStorage.getItem(k), RECENT));
      assert.deepEqual(stored, [song.sig]);
      assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.hostName')].map((e) => e.textContent)),
        ['Studio One', 'Studio One']);
      assert.equal(await page.evaluate(() => document.getElementById('dropWin').hidden), false);
    });
  });

  it('starts at the host\'s tempo and names an unknown host plainly', async () => {
    await withPage({ bridge: { czHostName: 'Unknown', czGetPos: { tick: 0, playing: false, host: false, bpm: 119.996 } } }, async (page) => {
      const [m] = await started(page);
      assert.equal(m.bpm, 120);
      assert.match(await H.text(page, '#meta'), /Tempo 120 BPM/);
      assert.match(await H.text(page, '#followLabel'), /^When your music program plays$/);
      assert.equal(await page.evaluate(() => document.getElementById('dropWin').hidden), true);
    });
  });

  it('steers its key away from the recent songs\' keys', async () => {
    const recent = [0, 1, 2, 3, 4].map((k) => [`key:${k}`, `title:Song ${k}`]);
    for (let run = 0; run < 3; run++) {
      await withPage({ storage: { [RECENT]: JSON.stringify(recent) } }, async (page) => {
        const [m] = await started(page);
        assert.ok(![0, 1, 2, 3].includes(m.ui.state.key), `key ${m.ui.state.key}`);
        const stored = JSON.parse(await page.evaluate((k) => localStorage.getItem(k), RECENT));
        assert.equal(stored.length, 6);
        assert.deepEqual(stored.slice(1), recent);
      });
    }
  });

  it('reads stored preferences exactly and drops stored recent songs that are not lists of texts', async () => {
    const cases = [
      [{ 'cadenzium-plugin-out': 'MIDI', 'cadenzium-plugin-follow': 'yes' }, 'builtin', false],
      [{ 'cadenzium-plugin-out': 'midi', 'cadenzium-plugin-follow': 'along' }, 'midi', true],
      [{ 'cadenzium-plugin-out': '<b>midi</b>', 'cadenzium-plugin-follow': 'Along' }, 'builtin', false],
    ];
    for (const [storage, out, follow] of cases) {
      storage[RECENT] = JSON.stringify([['key:5', 9], 'key:6', ['key:7']].concat(Array(12).fill(['key:8'])));
      await withPage({ storage }, async (page) => {
        const [m] = await started(page);
        assert.equal(m.out, out);
        assert.equal(m.follow, follow);
        const stored = JSON.parse(await page.evaluate((k) => localStorage.getItem(k), RECENT));
        assert.equal(stored.length, 8);
        assert.deepEqual(stored[1], ['key:7']);
      });
    }
  });

  it('runs on its defaults when local storage cannot be reached at all', async () => {
    const forbid = () => {
      Object.defineProperty(window, 'localStorage', { get() { throw new DOMException('denied', 'SecurityError'); } });
    };
    await withPage({ before: [forbid, null] }, async (page) => {
      const songs = await started(page);
      assert.equal(songs.length, 1);
      assert.equal(songs[0].out, 'builtin');
    });
  });

  it('runs on its defaults when local storage reads fail and writes throw', async () => {
    const broken = () => {
      Storage.prototype.getItem = () => { throw new Error('broken'); };
      Storage.prototype.setItem = () => { throw new DOMException('full', 'QuotaExceededError'); };
    };
    await withPage({ before: [broken, null] }, async (page) => {
      const songs = await started(page);
      assert.equal(songs.length, 1);
      await page.click('#more summary');
      await page.click('#vibe [data-v="hype"]');
      assert.equal((await H.sentSongs(page)).length, 2);
    });
  });
});

describe('a reopened project', () => {
  it('shows the saved song again and sends nothing', async () => {
    const text = await savedMessage();
    const saved = JSON.parse(text);
    await withPage({ bridge: { czGetSong: text } }, async (page) => {
      assert.deepEqual(await started(page), []);
      assert.equal(await H.text(page, '#title'), saved.title);
      assert.equal(await H.text(page, '#status'), '');
      const shown = await partsShown(page);
      assert.deepEqual(shown.map((p) => p.info), saved.parts.map((p) => `${p.notes.length.toLocaleString('en-US')} notes`));
      // The first change sends the same settings, changed only where the user changed them.
      await page.click('#more summary');
      await page.click('#vibe [data-v="chill"]');
      const [m] = await H.sentSongs(page);
      assert.deepEqual(Object.assign({}, m.ui.state, { vibe: 'dark' }), saved.ui.state);
      assert.equal(m.title, saved.title);
    });
  });

  it('is rebuilt at its saved tempo and then shows the host\'s', async () => {
    const saved = JSON.parse(await savedMessage());
    saved.bpm = 96;
    saved.ui.state.bpm = 96;
    const pos = { tick: 0, playing: false, host: false, bpm: 120 };
    await withPage({ bridge: { czGetSong: JSON.stringify(saved), czGetPos: pos } }, async (page) => {
      assert.deepEqual(await started(page), []);
      assert.match(await H.text(page, '#meta'), /Tempo 120 BPM/);
      assert.equal(await H.text(page, '#bpmOut'), '120 BPM');
    });
  });

  it('shows hand edits as the notes it plays even when the saved parts do not match', async () => {
    const saved = JSON.parse(await savedMessage());
    saved.ui.trackSet = 'band';
    saved.ui.edits = { melody: [[0, 240, 72, 90], [480, 240, 74, 90], [960, 240, 76, 90]] };
    await withPage({ bridge: { czGetSong: JSON.stringify(saved) } }, async (page) => {
      assert.deepEqual(await started(page), []);
      const shown = await partsShown(page);
      assert.equal(shown.length, 6);
      const melody = shown.find((p) => p.name === 'Melody (hook)');
      assert.equal(melody.info, '3 notes \u00b7 edited by hand');
    });
  });

  it('tells when it was made by an older song engine or by version 0.1', async () => {
    const saved = JSON.parse(await savedMessage());
    saved.ui.engine = 2;
    await withPage({ bridge: { czGetSong: JSON.stringify(saved) } }, async (page) => {
      assert.deepEqual(await started(page), []);
      assert.match(await H.text(page, '#status'), /^This song was made with an older Cadenzium and plays as it was\./);
    });
    const v1 = { len: 3840, muted: [false, false, false, false], notes: { drums: [[0, 120, 36, 100]], melody: [[0, 480, 69, 90]] },
      ui: { state: { genre: 'hiphop', key: 2, mode: 'minor', feel: 'tight' }, locked: { bass: true } } };
    await withPage({ bridge: { czGetSong: JSON.stringify(v1) } }, async (page) => {
      assert.deepEqual(await started(page), []);
      assert.match(await H.text(page, '#status'), /^This song was made with Cadenzium 0\.1 and plays as it was\./);
      assert.equal(await page.getAttribute('#out [data-v="midi"]', 'aria-pressed'), 'true');
      assert.equal(await page.getAttribute('#follow [data-v="along"]', 'aria-pressed'), 'true');
      const shown = await partsShown(page);
      assert.deepEqual(shown.map((p) => p.info.split(' \u00b7 ')[0]), ['1 notes', '0 notes', '0 notes', '1 notes']);
      assert.equal(await page.textContent('#parts .partRow:nth-child(2) .keep'), '\u2713 Kept');
      assert.match(await H.text(page, '#meta'), /Boom Bap/);
      assert.match(await H.text(page, '#meta'), /2 bars/);
    });
  });
});

describe('a saved message from outside', () => {
  const MARKUP = '<img src=x onerror="window.__pwned=1"><b>bold</b>';

  async function hostile(base, change) {
    const saved = JSON.parse(base);
    change(saved);
    return typeof saved === 'string' ? saved : JSON.stringify(saved);
  }

  it('that is not a saved screen starts a new instance and sends its song', async () => {
    const base = await savedMessage();
    const cases = ['{{not json', '[]', '"text"', '{"v":2}', '{"ui":{"state":"trap"}}', '{"ui":{"state":[]}}',
      await hostile(base, (m) => { m.ui = null; })];
    for (const text of cases) {
      await withPage({ bridge: { czGetSong: text } }, async (page) => {
        const songs = await started(page);
        assert.equal(songs.length, 1, text.slice(0, 40));
        assert.equal(songs[0].ui.state.genre, 'trap');
      });
    }
  });

  it('comes up with its bad values dropped, shows its texts as text, and sends nothing', async () => {
    const base = await savedMessage();
    const text = await hostile(base, (m) => {
      m.title = MARKUP;
      m.len = 1e12;
      m.parts[3].notes = [[-40, 0, 500, 900], [1e15, 10, 60, 90], [0.4, 1e12, -9, -9], ['a', 1, 2, 3]];
      m.parts[1].ch = 99;
      Object.assign(m.ui.state, { genre: '__proto__', key: MARKUP, mode: MARKUP, structure: { x: 1 }, swing: MARKUP,
        chordOverrides: { 1: MARKUP, 2: 'IV' }, progVerse: [MARKUP], seeds: { song: 'x', __proto__: 5, chords: 7 } });
      m.ui.trackSet = 'constructor';
      m.ui.sounds = { bass: MARKUP, __proto__: 'pad' };
      m.ui.edits = { melody: [[0, 10, 300, 300]], drums: [[0, 10, 36, 90]] };
      m.ui.kit = { mode: 'maschine', name: MARKUP, map: { 36: 999 } };
    });
    await withPage({ bridge: { czGetSong: text } }, async (page) => {
      assert.deepEqual(await started(page), []);
      assert.equal(await H.text(page, '#title'), MARKUP);
      assert.equal(await page.evaluate(() => document.querySelectorAll('img').length), 0);
      assert.equal(await page.evaluate(() => window.__pwned), undefined);
      assert.match(await H.text(page, '#meta'), /Style Trap/);
      const melody = (await partsShown(page))[3];
      assert.equal(melody.info, '2 notes \u00b7 edited by hand', 'the saved notes, inside the note rules');
      // The first change writes the settings back clean.
      await page.click('#more summary');
      await page.click('#vibe [data-v="hype"]');
      const [m] = await H.sentSongs(page);
      assert.equal(m.ui.state.genre, 'trap');
      assert.equal(m.ui.state.key, 0);
      assert.equal(m.ui.state.mode, 'minor');
      assert.equal(m.ui.state.swing, null);
      assert.equal(m.ui.state.progVerse, null);
      assert.deepEqual(m.ui.state.chordOverrides, { '2.0': 'IV' });
      assert.deepEqual(m.ui.state.seeds, { chords: 7 });
      assert.equal(m.ui.trackSet, 'basic');
      assert.deepEqual(m.ui.sounds, {});
      assert.deepEqual(m.ui.edits, { melody: [[0, 10, 127, 127]] });
      assert.equal(m.ui.kit, null);
      for (const part of m.parts) {
        for (const [t, d, n, v] of part.notes) {
          assert.ok(t >= 0 && t < m.len && d >= 10 && n >= 0 && n <= 127 && v >= 1 && v <= 127, JSON.stringify([t, d, n, v]));
        }
      }
    });
  });

  it('that the song engine cannot rebuild is never overwritten', async () => {
    const text = await hostile(await savedMessage(), (m) => { m.ui.state.strum = 77; });
    await withPage({ bridge: { czGetSong: text }, pathName: '/broken.html' }, async (page) => {
      assert.deepEqual(await started(page), []);
      assert.match(await H.text(page, '#status'), /couldn't be shown here; Cadenzium still plays it as it was saved/);
      assert.equal((await partsShown(page)).length, 4);
      await page.click('#reroll');
      const [m] = await H.sentSongs(page);
      assert.equal(m.ui.state.strum, 0);
    });
  });
});

describe('CZScreen in the page', () => {
  it('is the same module the tests load', async () => {
    await withPage({}, async (page) => {
      await started(page);
      const names = await page.evaluate(() => Object.keys(CZScreen).sort());
      assert.deepEqual(names, Object.keys(CZScreen).sort());
    });
  });
});
