'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts } = require('./helpers/load-scripts.js');

loadScripts('app/app/drummap.js');
const M = globalThis.CZDrumMap;

const STANDARD_TEXT = 'Using the standard Maschine pad layout; Read my kit or Learn my pads if it sounds off. ' +
  '(kick pad 1, snare pad 2, clap pad 6, rim on the snare pad 2, closed hat pad 3, open hat pad 4, ' +
  'crash on the open hat pad 4, ride on the closed hat pad 3. Percussion is left out.)';

// Pads of a kit as the kit reader hands them over: kinds in pad order from pad 1.
function kit(...roles) {
  return roles.map((role, i) => ({ pad: i + 1, name: `Pad ${i + 1}`, role }));
}

function mapOf(lay, notes) {
  return notes.map((n) => lay.map[n]);
}

describe('standard', () => {
  it('sends every General MIDI drum note to pads 1-4 and 6 or leaves it out', () => {
    const lay = M.standard();
    const expected = {};
    for (const n of Object.keys(M.GM)) expected[n] = null;
    for (const n of [35, 36]) expected[n] = 36;
    for (const n of [37, 38, 40]) expected[n] = 37;
    expected[39] = 41;
    for (const n of [42, 44, 51, 53, 59]) expected[n] = 38;
    for (const n of [46, 49, 52, 55, 57]) expected[n] = 39;
    assert.deepEqual(lay.map, expected);
    assert.deepEqual(lay.missing, ['perc', 'shaker']);
    assert.equal(lay.mode, 'standard');
    assert.equal(lay.name, 'Standard Maschine pads');
  });

  it('sums itself up with the standard warning and no missing-pad sentence', () => {
    assert.equal(M.standard().text, STANDARD_TEXT);
  });
});

describe('build', () => {
  const cases = [
    {
      name: 'two perc pads split the congas and bongos between them',
      roleNotes: { kick: [36], perc: [40, 41] },
      expect: { 61: 41, 64: 41, 77: 41, 56: 40, 60: 40, 63: 40, 76: 40 }
    },
    {
      name: 'one perc pad takes every perc note',
      roleNotes: { kick: [36], perc: [40] },
      expect: { 61: 40, 64: 40, 77: 40, 56: 40, 63: 40 }
    },
    {
      name: 'without a perc pad, perc notes go to the first shaker pad only',
      roleNotes: { kick: [36], shaker: [44, 45] },
      expect: { 61: 44, 64: 44, 63: 44, 70: 44, 82: 44 }
    },
    {
      name: 'toms without a tom pad go to the first perc pad',
      roleNotes: { kick: [36], perc: [40, 41] },
      expect: { 41: 40, 43: 40, 45: 40, 47: 40, 48: 40, 50: 40 }
    },
    {
      name: 'toms with neither a tom nor a perc pad are left out',
      roleNotes: { kick: [36], shaker: [44] },
      expect: { 41: null, 50: null }
    },
    {
      name: 'a clap without a snare plays the snares',
      roleNotes: { kick: [36], clap: [38] },
      expect: { 38: 38, 40: 38, 39: 38, 37: 38 }
    },
    {
      name: 'an open hat without a closed hat plays the closed hats and the crash',
      roleNotes: { kick: [36], open: [42] },
      expect: { 42: 42, 44: 42, 46: 42, 49: 42, 51: null }
    },
    {
      name: 'a second kick pad is never used',
      roleNotes: { kick: [36, 37] },
      expect: { 35: 36, 36: 36 }
    }
  ];
  for (const c of cases) {
    it(c.name, () => {
      const built = M.build(c.roleNotes);
      const keys = Object.keys(c.expect);
      assert.deepEqual(mapOf(built, keys), keys.map((k) => c.expect[k]));
    });
  }

  it('reports the kind whose pad a hit borrows and the used kinds that have none', () => {
    const built = M.build({ kick: [36], open: [42], clap: [38] });
    assert.deepEqual(built.used.hat, { note: 42, as: 'open' });
    assert.deepEqual(built.used.snare, { note: 38, as: 'clap' });
    assert.equal(built.used.tom, null);
    assert.deepEqual(built.missing, ['ride', 'perc', 'shaker']);
    assert.deepEqual(M.build({ kick: [36], open: [42] }).missing, ['snare', 'clap', 'rim', 'ride', 'perc', 'shaker']);
  });

  it('counts an empty list of pads as no pad', () => {
    assert.equal(M.build({ kick: [], snare: [38] }).map[36], null);
  });
});

describe('lacking', () => {
  const cases = [
    [{ kick: [36], snare: [37], hat: [38] }, ''],
    [{ kick: [36], clap: [37], open: [38] }, ''],
    [{ snare: [37], hat: [38] }, 'This kit has no kick pad. Use Learn my drum pads, or pick another kit.'],
    [{ snare: [37] }, 'This kit has no kick pad and no hi-hat pad. Use Learn my drum pads, or pick another kit.'],
    [{ perc: [40] }, 'This kit has no kick pad, no snare or clap pad and no hi-hat pad. Use Learn my drum pads, or pick another kit.']
  ];
  for (const [roleNotes, text] of cases) {
    it(`names what a kit of ${Object.keys(roleNotes).join(', ')} lacks`, () => {
      assert.equal(M.lacking(roleNotes), text);
    });
  }
});

describe('fromPads', () => {
  it('fails for a kit with neither kick nor hats', () => {
    assert.deepEqual(M.fromPads('Dusty', kit('snare', 'clap', 'perc')), {
      ok: false,
      error: 'This kit has no kick pad and no hi-hat pad. Use Learn my drum pads, or pick another kit.'
    });
  });

  it('names every summary kind when each has a pad of its own', () => {
    const lay = M.fromPads('Full Kit', kit('kick', 'snare', 'clap', 'rim', 'hat', 'open', 'crash', 'ride', 'tom', 'shaker', 'perc', 'loop'));
    assert.equal(lay.text, 'Drums mapped to your Maschine kit "Full Kit": kick pad 1, snare pad 2, clap pad 3, rim pad 4, ' +
      'closed hat pad 5, open hat pad 6, crash pad 7, ride pad 8, perc pad 11, shaker pad 10, tom pad 9.');
    assert.deepEqual(lay.missing, []);
  });

  it('says which kinds borrow a pad and which hits are left out', () => {
    const lay = M.fromPads('Clap Kit', kit('kick', 'clap', 'hat', 'other'));
    assert.equal(lay.text, 'Drums mapped to your Maschine kit "Clap Kit": kick pad 1, snare on the clap pad 2, clap pad 2, ' +
      'rim on the clap pad 2, closed hat pad 3, open hat on the closed hat pad 3, ride on the closed hat pad 3. ' +
      'No pad for crash, perc, shaker, so those hits are left out.');
    assert.deepEqual(lay.missing, ['crash', 'perc', 'shaker']);
  });

  it('keeps the pads in order with names cut to 80 characters and a default kit name', () => {
    const pads = kit('kick', 'snare', 'hat');
    pads[1].name = 'x'.repeat(79) + '\u{1F941}tail';
    delete pads[2].name;
    const lay = M.fromPads('', [null, ...pads]);
    assert.equal(lay.ok, true);
    assert.equal(lay.mode, 'maschine');
    assert.equal(lay.name, 'your kit');
    assert.deepEqual(lay.pads.map((p) => [p.pad, p.role]), [[1, 'kick'], [2, 'snare'], [3, 'hat']]);
    assert.equal(lay.pads[1].name, 'x'.repeat(79) + '\u{1F941}');
    assert.equal(lay.pads[2].name, '');
  });

  it('cuts a long kit name to 120 characters without splitting one', () => {
    const lay = M.fromPads('\u{1F941}'.repeat(130), kit('kick', 'snare', 'hat'));
    assert.equal(Array.from(lay.name).length, 120);
    assert.equal(lay.name, '\u{1F941}'.repeat(120));
  });
});

describe('fromLearned', () => {
  it('sums up learned pads by note name', () => {
    const lay = M.fromLearned('my pads', { kick: 36, snare: 38, hat: 42 });
    assert.equal(lay.text, 'Drums mapped to the pads you hit (my pads): kick C1 (36), snare D1 (38), clap on the snare pad, ' +
      'rim on the snare pad, closed hat F#1 (42), open hat on the closed hat pad, ride on the closed hat pad. ' +
      'No pad for crash, perc, shaker, so those hits are left out.');
    assert.deepEqual(lay.learned, { kick: 36, snare: 38, hat: 42 });
  });

  it('fails when every step was skipped', () => {
    assert.deepEqual(M.fromLearned('my pads', { kick: null, snare: null }), {
      ok: false, error: 'No pads were learned. Hit a pad when Cadenzium asks for it.'
    });
  });

  it('accepts a percussion pad alone and sends toms and shakers to it', () => {
    const lay = M.fromLearned('', { perc: 50 });
    assert.equal(lay.ok, true);
    assert.equal(lay.name, 'my pads');
    assert.deepEqual(mapOf(lay, [41, 50, 54, 82, 61, 36]), [50, 50, 50, 50, 50, null]);
  });

  it('keeps only whole notes 0-127 of the learn steps', () => {
    const lay = M.fromLearned('p', { kick: 36.5, snare: 128, clap: '39', hat: 0, ride: 51, toString: 40 });
    assert.deepEqual(lay.learned, { hat: 0 });
  });
});

describe('sharedNotes', () => {
  const cases = [
    [{ kick: 36, snare: 38 }, ''],
    [{ kick: 36, snare: 36 }, "Kick and snare are both on C1 (36). If that's not what you meant, Cancel and learn them again."],
    [{ open: 40, hat: 40, snare: 36, clap: 36, kick: 36 },
      "Kick, snare and clap are all on C1 (36); closed hat and open hat are both on E1 (40). If that's not what you meant, Cancel and learn them again."],
    [{ kick: 36, snare: null, clap: null }, '']
  ];
  for (const [learned, text] of cases) {
    it(`warns ${text ? 'about' : 'about nothing for'} ${JSON.stringify(learned)}`, () => {
      assert.equal(M.sharedNotes(learned), text);
    });
  }
});

describe('noteName', () => {
  it('names notes the way Maschine does', () => {
    assert.deepEqual([36, 0, 127, 42].map(M.noteName), ['C1', 'C-2', 'G8', 'F#1']);
  });
});

describe('clean', () => {
  const good = () => JSON.parse(JSON.stringify(M.fromPads('Night Kit', kit('kick', 'snare', 'hat', 'open'))));

  it('gives null for anything that is not a read or learned layout', () => {
    for (const value of [null, undefined, 7, 'maschine', [], [good()], { mode: 'standard', map: good().map },
      { mode: 'toString', map: good().map }, JSON.parse('{"__proto__": {"mode": "maschine"}, "map": {"36": 36}}')]) {
      assert.equal(M.clean(value), null, JSON.stringify(value));
    }
  });

  it('gives null when no map value is a whole note 0-127', () => {
    const lay = good();
    lay.map = { 35: 128, 36: -1, 38: 3.5, 42: '36', 46: null };
    assert.equal(M.clean(lay), null);
    lay.map = [36, 36, 36];
    assert.equal(M.clean(lay), null);
  });

  it('clamps, drops and cuts hostile fields', () => {
    const stored = JSON.parse(JSON.stringify({
      ok: true,
      mode: 'maschine',
      name: { toString: 'boom' },
      map: { 36: 36, 38: 999, 42: 38, 99: 50, toString: 3 },
      missing: ['perc', 'toString', 7, 'tom', 'crash'],
      used: { kick: { note: 36, as: 'kick' }, snare: { note: 200, as: 'snare' }, hat: { note: 38, as: 'loop' }, toString: { note: 1, as: 'kick' } },
      pads: [{ pad: 0, name: 'A', role: 'kick' }, { pad: 99, role: 'constructor' }, 'pad', { pad: 3.7, name: 5, role: 'hat' },
        { pad: '4', name: 'n'.repeat(90), role: 'open' }, ...Array.from({ length: 14 }, (_, i) => ({ pad: i + 1, role: 'perc' }))],
      learned: { kick: 36 },
      auto: 1,
      presetPath: 'p'.repeat(310),
      source: 42,
      text: 'Something else. Extra sentence.'
    }));
    const lay = M.clean(stored);
    assert.equal(lay.ok, undefined);
    assert.equal(lay.name, '');
    assert.equal(lay.map[36], 36);
    assert.equal(lay.map[38], null);
    assert.equal(lay.map[42], 38);
    assert.equal(Object.keys(lay.map).length, 35);
    assert.equal(Object.hasOwn(lay.map, '99'), false);
    assert.deepEqual(lay.missing, ['perc', 'crash']);
    assert.deepEqual(lay.used, { kick: { note: 36, as: 'kick' } });
    assert.equal(lay.pads.length, 16);
    assert.deepEqual(lay.pads.slice(0, 5), [
      { pad: 1, name: 'A', role: 'kick' },
      { pad: 16, name: '', role: 'other' },
      { pad: 1, name: '', role: 'other' },
      { pad: 3, name: '5', role: 'hat' },
      { pad: 1, name: 'n'.repeat(80), role: 'open' }
    ]);
    assert.equal(lay.learned, undefined);
    assert.equal(lay.auto, true);
    assert.equal(lay.presetPath, 'p'.repeat(300));
    assert.equal(lay.source, undefined);
    assert.equal(lay.text, 'Drums mapped to your Maschine kit "": kick pad 1. No pad for perc, crash, so those hits are left out.');
  });

  it('keeps only the learned steps with whole notes 0-127', () => {
    const lay = M.clean({ mode: 'learned', name: 'my pads', map: { 36: 36 }, learned: { kick: 36, snare: 128, ride: 51, tom: 4, hat: 42.5 }, pads: [] });
    assert.deepEqual(lay.learned, { kick: 36 });
    assert.equal(lay.pads, undefined);
  });

  it('rebuilds the same summary from a stored used table, dropping any sentence added to it', () => {
    const fresh = M.fromPads('Night Kit', kit('kick', 'snare', 'hat', 'open'));
    const stored = JSON.parse(JSON.stringify(fresh));
    stored.text += ' Read from Night Kit.mxgrp.';
    assert.equal(M.clean(stored).text, fresh.text);
  });

  it('works the summary out from the map when no used table was stored', () => {
    const stored = JSON.parse(JSON.stringify(M.fromLearned('my pads', { kick: 36, snare: 38 })));
    delete stored.used;
    // Rim's note now names the snare pad as its own: the map alone cannot tell a borrowed pad.
    assert.equal(M.clean(stored).text, 'Drums mapped to the pads you hit (my pads): kick C1 (36), snare D1 (38), clap D1 (38), rim D1 (38). ' +
      'No pad for closed hat, open hat, crash, ride, perc, shaker, so those hits are left out.');
  });

  it('gives an equal layout when cleaned twice', () => {
    const once = M.clean(good());
    assert.deepEqual(M.clean(JSON.parse(JSON.stringify(once))), once);
  });
});

describe('effective', () => {
  it('turns the screen choice into the layout drum parts use', () => {
    assert.equal(M.effective(null), null);
    assert.equal(M.effective({ mode: 'gm' }), null);
    assert.deepEqual(M.effective({ mode: 'standard' }), M.standard());
    const stored = JSON.parse(JSON.stringify(M.fromLearned('my pads', { kick: 40 })));
    assert.deepEqual(M.effective(stored), M.clean(stored));
  });
});

describe('mapNotes', () => {
  const std = M.standard();
  const cases = [
    {
      name: 'a louder later hit on the same pad and tick lends its velocity and the longer length',
      notes: [{ t: 0, d: 120, n: 42, v: 80 }, { t: 0, d: 60, n: 44, v: 100 }],
      out: [{ t: 0, d: 120, n: 38, v: 100 }]
    },
    {
      name: 'a softer later hit leaves the first unchanged',
      notes: [{ t: 0, d: 60, n: 42, v: 100 }, { t: 0, d: 120, n: 44, v: 80 }],
      out: [{ t: 0, d: 60, n: 38, v: 100 }]
    },
    {
      name: 'an equally loud later hit leaves the first unchanged',
      notes: [{ t: 0, d: 60, n: 42, v: 90 }, { t: 0, d: 120, n: 44, v: 90 }],
      out: [{ t: 0, d: 60, n: 38, v: 90 }]
    },
    {
      name: 'hits on other ticks or other pads stay apart, in input order',
      notes: [{ t: 120, d: 60, n: 38, v: 90 }, { t: 0, d: 60, n: 36, v: 90 }, { t: 0, d: 60, n: 38, v: 70 }, { t: 120, d: 60, n: 36, v: 50 }],
      out: [{ t: 120, d: 60, n: 37, v: 90 }, { t: 0, d: 60, n: 36, v: 90 }, { t: 0, d: 60, n: 37, v: 70 }, { t: 120, d: 60, n: 36, v: 50 }]
    },
    {
      name: 'toms, shakers, percussion and notes outside the table are dropped',
      notes: [41, 43, 45, 47, 48, 50, 54, 70, 82, 63, 61, 20, 100].map((n, i) => ({ t: i * 120, d: 60, n, v: 90 })),
      out: []
    }
  ];
  for (const c of cases) {
    it(c.name, () => {
      const before = JSON.parse(JSON.stringify(c.notes));
      assert.deepEqual(M.mapNotes(c.notes, std), c.out);
      assert.deepEqual(c.notes, before);
    });
  }

  it('keeps the other fields of a note', () => {
    assert.deepEqual(M.mapNotes([{ t: 0, d: 10, n: 36, v: 1, extra: 'x' }], std), [{ t: 0, d: 10, n: 36, v: 1, extra: 'x' }]);
  });
});

describe('applyToSong', () => {
  const part = (id, name, ch, notes) => ({ id, role: id.split('-')[0], name, ch, notes });
  const producer = () => ({
    title: 'Wild Frequency',
    parts: [
      part('kick-0', 'Kick', 9, [{ t: 0, d: 120, n: 36, v: 100 }]),
      part('snare-1', 'Snare & clap', 9, [{ t: 480, d: 120, n: 38, v: 100 }]),
      part('hats-2', 'Hi-hats', 9, [{ t: 0, d: 60, n: 42, v: 80 }, { t: 0, d: 60, n: 44, v: 100 }]),
      part('perc-3', 'Percussion', 9, [{ t: 0, d: 60, n: 63, v: 80 }]),
      part('bass-4', 'Bass / 808', 0, [{ t: 0, d: 900, n: 36, v: 100 }])
    ]
  });

  it('gives back the very same song when no drum part gets a layout', () => {
    const song = producer();
    assert.equal(M.applyToSong(song, () => null), song);
    const noDrums = { parts: [part('bass-0', 'Bass', 0, [{ t: 0, d: 10, n: 36, v: 9 }])] };
    assert.equal(M.applyToSong(noDrums, () => M.standard()), noDrums);
    assert.equal(M.applyToSong(song, () => ({ text: 'no map' })), song);
    assert.equal(M.applyToSong(null, () => M.standard()), null);
    const partsless = { title: 'x' };
    assert.equal(M.applyToSong(partsless, () => M.standard()), partsless);
  });

  it('maps only channel-10 parts, gives each its own line and leaves the song as it was', () => {
    const song = producer();
    const before = JSON.parse(JSON.stringify(song));
    const std = M.standard();
    const asked = [];
    const sent = M.applyToSong(song, (p) => { asked.push(p.id); return std; });
    assert.deepEqual(asked, ['kick-0', 'snare-1', 'hats-2', 'perc-3']);
    assert.deepEqual(sent.drumLayouts, ['Kick', 'Snare & clap', 'Hi-hats', 'Percussion'].map((name) => `${name}: ${STANDARD_TEXT}`));
    assert.deepEqual(sent.parts.map((p) => p.notes.map((n) => n.n)), [[36], [37], [38], [], [36]]);
    assert.deepEqual(sent.parts[2].notes, [{ t: 0, d: 60, n: 38, v: 100 }]);
    assert.equal(sent.parts[4], song.parts[4]);
    assert.equal(sent.title, song.title);
    assert.deepEqual(song, before);
  });

  it('lists a repeated line once and writes a summary for a layout without one', () => {
    const song = producer();
    song.parts[1].name = 'Kick';
    const lay = M.standard();
    delete lay.text;
    const sent = M.applyToSong(song, (p) => (p.id === 'hats-2' || p.id === 'perc-3' ? null : lay));
    assert.deepEqual(sent.drumLayouts, [`Kick: ${STANDARD_TEXT}`]);
  });
});
