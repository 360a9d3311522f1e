'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');

const { loadScripts } = require('./helpers/load-scripts');

const { Engine, CZPlugin, CZChords } = loadScripts('app/app/engine.js', 'app/app/drummap.js', 'plugin/web/plugin-core.js',
  'plugin/web/screen-logic.js', 'plugin/web/screen-chords.js');

const SEEDS = { song: 11, chords: 22, drums: 33, bass: 44, melody: 55 };

function made(extra) {
  return Engine.generate(Object.assign({ genre: 'pop', key: 0, mode: 'major', seeds: SEEDS, tracks: [] }, extra));
}

function bar(...syms) {
  return syms.length === 1 ? [{ sym: syms[0], at: 0, len: 16 }] : [{ sym: syms[0], at: 0, len: 8 }, { sym: syms[1], at: 8, len: 8 }];
}

describe('chordKey', () => {
  it('writes the bar and the slot with a point between', () => {
    assert.equal(CZChords.chordKey(12, 0), '12.0');
    assert.equal(CZChords.chordKey(0, 1), '0.1');
  });
});

describe('stripGroups', () => {
  it('groups a song by its sections, numbering a section only when its type repeats', () => {
    const song = {
      sections: [
        { type: 'intro', start: 0, bars: 1, n: 1 }, { type: 'verse', start: 1, bars: 2, n: 1 },
        { type: 'pre', start: 3, bars: 1, n: 1 }, { type: 'chorus', start: 4, bars: 1, n: 1 },
        { type: 'verse', start: 5, bars: 1, n: 2 },
      ],
      barSyms: [bar('I'), bar('I'), bar('V'), bar('IV', 'V'), bar('vi'), bar('ii')],
    };
    assert.deepEqual(CZChords.stripGroups(song), [
      { label: 'Intro', bars: [{ bar: 0, chords: [{ slot: 0, sym: 'I' }] }] },
      { label: 'Verse 1', bars: [{ bar: 1, chords: [{ slot: 0, sym: 'I' }] }, { bar: 2, chords: [{ slot: 0, sym: 'V' }] }] },
      { label: 'Pre', bars: [{ bar: 3, chords: [{ slot: 0, sym: 'IV' }, { slot: 1, sym: 'V' }] }] },
      { label: 'Chorus', bars: [{ bar: 4, chords: [{ slot: 0, sym: 'vi' }] }] },
      { label: 'Verse 2', bars: [{ bar: 5, chords: [{ slot: 0, sym: 'ii' }] }] },
    ]);
  });

  it('shows a song of one section as one group without a label', () => {
    const song = made({ structure: 'loop' });
    const groups = CZChords.stripGroups(song);
    assert.equal(groups.length, 1);
    assert.equal(groups[0].label, '');
    assert.deepEqual(groups[0].bars.map((b) => b.bar), song.barSyms.map((_, i) => i));
  });

  it('shows every bar of a made song once, in order, and only bars that have chords', () => {
    const song = made({ structure: 'full' });
    const shown = CZChords.stripGroups(song).flatMap((g) => g.bars.map((b) => b.bar));
    assert.deepEqual(shown, song.barSyms.map((_, i) => i));
    const cut = Object.assign({}, song, { barSyms: song.barSyms.slice(0, 5) });
    assert.deepEqual(CZChords.stripGroups(cut).flatMap((g) => g.bars.map((b) => b.bar)), [0, 1, 2, 3, 4]);
  });
});

describe('pickerSyms', () => {
  const cases = [
    ['i7', 'minor', ['i7', 'i', 'ii\u00b0', 'bIII', 'iv', 'v', 'bVI', 'bVII']],
    ['bVI', 'minor', ['bVI', 'i', 'ii\u00b0', 'bIII', 'iv', 'v', 'bVII']],
    ['V', 'major', ['V', 'I', 'ii', 'iii', 'IV', 'vi', 'vii\u00b0']],
    ['III7', 'major', ['III7', 'I', 'ii', 'iii', 'IV', 'V', 'vi', 'vii\u00b0']],
  ];
  for (const [sym, mode, want] of cases) {
    it(`lists ${sym} in ${mode} first, then the chords of the key not yet listed`, () => {
      assert.deepEqual(CZChords.pickerSyms(sym, mode), want);
    });
  }
});

describe('pickerText', () => {
  it('names the slot only in a bar of two chords', () => {
    assert.equal(CZChords.pickerText(12, 0, 1, 'A minor'), 'Bar 13: pick a chord that fits A minor.');
    assert.equal(CZChords.pickerText(3, 1, 2, 'C major'), 'Bar 4, chord 2: pick a chord that fits C major.');
    assert.equal(CZChords.pickerText(3, 0, 2, 'C major'), 'Bar 4, chord 1: pick a chord that fits C major.');
  });
});

describe('editedChordNames and pickedStatus', () => {
  const song = {
    parts: [
      { role: 'drums', name: 'Drums' }, { role: 'bass', name: 'Bass / 808' }, { role: 'chords', name: 'Chords' },
      { role: 'melody', name: 'Melody (hook)' }, { role: 'melody', name: 'Melody (hook)' },
    ],
  };
  const cases = [
    ['no edits', {}, 'Bar 5 is now F. The bass and melody follow it.'],
    ['an edited melody', { melody: [] }, 'Bar 5 is now F. The bass and melody follow it. Your edited melody stay as you left them.'],
    ['edited melody and bass', { melody: [], bass: [] },
      'Bar 5 is now F. The bass and melody follow it. Your edited bass and melody stay as you left them.'],
    ['edits of a kind the song does not play', { pad: [] }, 'Bar 5 is now F. The bass and melody follow it.'],
  ];
  for (const [what, edits, want] of cases) {
    it(`reads for ${what}: ${want}`, () => {
      assert.equal(CZChords.pickedStatus(4, 'F', CZChords.editedChordNames(song, edits)), want);
    });
  }
});

describe('madeAgainStatus', () => {
  it('names the bar counted from 1', () => {
    assert.equal(CZChords.madeAgainStatus(0), 'Bar 1 has its made chord again.');
  });
});

describe('padsHint', () => {
  it('names the chords the white keys play while on', () => {
    const song = made({ genre: 'trap', key: 9, mode: 'minor' });
    const keys = CZPlugin.chordKeys(song);
    assert.equal(CZChords.padsHint(true, keys, 'A minor'), 'On. Below middle C, the white keys play ' +
      keys.map((k) => k.name).join(', ') + ', from the lowest up. Middle C and up play single notes that stay in A minor. ' +
      'The pads below play the same chords.');
  });

  it('tells how to use it while off', () => {
    assert.equal(CZChords.padsHint(false, [], 'A minor'),
      "Off. Turn it on, then play a MIDI keyboard into Cadenzium: the keys under middle C play this song's chords, " +
      'middle C and up play melody notes that stay in key.');
  });
});
