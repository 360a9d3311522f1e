'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');

const { loadScripts } = require('./helpers/load-scripts');
const { FULL_KIT, groupData } = require('./helpers/kit-fixtures');

const { CZDrumMap, CZKits } = loadScripts('app/app/drummap.js', 'plugin/web/screen-kits.js');

const NO_READ = "Couldn't read the pads in this kit. Use Learn my drum pads instead.";
const LAYOUT_TAIL = ' Used for My tracks, Drag and Save MIDI. Cadenzium sounds keep their own kit.';

function learnedKit(name, notes = { kick: 36 }) {
  return CZDrumMap.clean(Object.assign(CZDrumMap.fromLearned(name, notes), { name }));
}

// A store of n learned kits named "kit 1" (oldest) to "kit n".
function storeOf(n) {
  const kits = {};
  for (let i = 1; i <= n; i++) kits[`kit ${i}`] = learnedKit(`kit ${i}`);
  return kits;
}

describe('readKits', () => {
  it('takes a stored record and gives an empty store for anything else', () => {
    const cases = [
      [null, {}],
      ['{"a":{"mode":"learned"}}', { a: { mode: 'learned' } }],
      ['[{"mode":"learned"}]', {}],
      ['"text"', {}],
      ['null', {}],
      ['{not json', {}],
    ];
    for (const [text, want] of cases) assert.deepEqual(CZKits.readKits(text), want, String(text));
  });
});

describe('withKit', () => {
  it('adds a kit as the newest entry, and a kit of the same name replaces it and becomes the newest', () => {
    const kits = storeOf(3);
    const again = learnedKit('kit 2', { kick: 40 });
    const next = CZKits.withKit(kits, again);
    assert.deepEqual(Object.keys(next), ['kit 1', 'kit 3', 'kit 2']);
    assert.equal(next['kit 2'], again);
    assert.deepEqual(Object.keys(kits), ['kit 1', 'kit 2', 'kit 3']);
  });

  it('keeps at most 50 kits: a 51st drops the oldest', () => {
    const next = CZKits.withKit(storeOf(50), learnedKit('new one'));
    const names = Object.keys(next);
    assert.equal(names.length, 50);
    assert.equal(names[0], 'kit 2');
    assert.equal(names[49], 'new one');
  });

  it('lists a kit named with a whole number before the others, whenever it was added', () => {
    const next = CZKits.withKit(CZKits.withKit(storeOf(2), learnedKit('808')), learnedKit('Boom'));
    assert.deepEqual(Object.keys(next), ['808', 'kit 1', 'kit 2', 'Boom']);
  });

  it('keeps nothing for no layout, an empty name, "__proto__" or the standard pads', () => {
    const kits = storeOf(2);
    const cases = [null, undefined, learnedKit(''), { mode: 'learned', name: '__proto__', map: { 36: 36 } },
      { mode: 'standard' }, CZDrumMap.standard()];
    for (const lay of cases) assert.equal(CZKits.withKit(kits, lay), kits);
  });

  it('drops a stored "__proto__" entry on the next write, without touching the prototype', () => {
    const kits = CZKits.readKits(JSON.stringify({ ['__proto__']: { polluted: true }, a: learnedKit('a') }));
    assert.ok(Object.prototype.hasOwnProperty.call(kits, '__proto__'));
    const next = CZKits.withKit(kits, learnedKit('b'));
    assert.deepEqual(Object.keys(next), ['a', 'b']);
    assert.equal(Object.getPrototypeOf(next), Object.prototype);
    assert.equal(JSON.stringify(next).includes('polluted'), false);
  });
});

describe('usableKits and listedKit', () => {
  const kits = CZKits.readKits(JSON.stringify({
    ['__proto__']: learnedKit('__proto__'),
    good: learnedKit('good'),
    broken: { mode: 'maschine', name: 'broken', map: { 36: 999 } },
    standard: { mode: 'standard' },
    '<b>x</b>': learnedKit('<b>x</b>'),
  }));

  it('lists the stored kits that pass the layout check, in store order, cleaned', () => {
    const usable = CZKits.usableKits(kits);
    assert.deepEqual(usable.map((e) => e.name), ['good', '<b>x</b>']);
    assert.deepEqual(usable[0].lay, CZDrumMap.clean(kits.good));
  });

  it('picks only an own, usable entry of the store by its menu value', () => {
    assert.deepEqual(CZKits.listedKit(kits, 'kit:good'), { name: 'good', lay: CZDrumMap.clean(kits.good) });
    for (const value of ['kit:broken', 'kit:standard', 'kit:__proto__', 'kit:constructor', 'kit:toString', 'kit:', 'good', 'gm', null]) {
      assert.equal(CZKits.listedKit(kits, value), null, String(value));
    }
  });
});

describe('kitView', () => {
  const read = CZDrumMap.clean(CZDrumMap.fromPads('Boom', FULL_KIT.map((p, i) => ({ pad: i + 1, name: p.name, role: p.role }))));
  const learned = learnedKit('my pads');
  const kits = { Boom: read, 'my pads': learned };

  it('selects the mode of the choice, shows its button and writes the hint', () => {
    const cases = [
      [null, 'gm', false, false, CZDrumMap.HINT + ' Drums go out in General MIDI now.', true],
      [{ mode: 'standard' }, 'standard', false, false, CZDrumMap.standard().text + LAYOUT_TAIL, true],
      [read, 'maschine', true, false, read.text + LAYOUT_TAIL, false],
      [learned, 'learned', false, true, learned.text + LAYOUT_TAIL, false],
      [{ mode: 'maschine', map: { 36: 500 } }, 'gm', false, false, CZDrumMap.HINT + ' Drums go out in General MIDI now.', true],
    ];
    for (const [kit, selected, showPick, showLearn, hint, warn] of cases) {
      const view = CZKits.kitView(kit, kits, null);
      assert.deepEqual({ selected: view.selected, showPick: view.showPick, showLearn: view.showLearn, hint: view.hint, warn: view.warn },
        { selected, showPick, showLearn, hint, warn }, selected);
    }
  });

  it('offers the four modes, then the usable kits', () => {
    const view = CZKits.kitView(null, Object.assign({ broken: { mode: 'learned' } }, kits), null);
    assert.deepEqual(view.modes.map((m) => [m.value, m.label]), [
      ['gm', 'General MIDI'], ['standard', 'Standard Maschine pads'],
      ['maschine', 'Read my Maschine kit'], ['learned', 'Learn my drum pads']]);
    assert.deepEqual(view.kits, [{ value: 'kit:Boom', label: 'Boom' }, { value: 'kit:my pads', label: 'my pads' }]);
  });

  it('selects the listed kit picked last only while it is the choice and still listed', () => {
    assert.equal(CZKits.kitView(read, kits, 'Boom').selected, 'kit:Boom');
    assert.equal(CZKits.kitView(read, kits, null).selected, 'maschine');
    assert.equal(CZKits.kitView(read, kits, 'my pads').selected, 'maschine');
    assert.equal(CZKits.kitView(read, {}, 'Boom').selected, 'maschine');
    assert.equal(CZKits.kitView(null, kits, 'Boom').selected, 'gm');
  });
});

describe('pickedFile', () => {
  it('takes the bytes and name of the native answer, and nothing for a cancel or a refusal', () => {
    const cases = [
      ['', null],
      [null, null],
      [{ name: 'x.mxgrp' }, null],
      [{ name: 'x.mxgrp', data: 5 }, null],
      [{ name: 'My Kit.mxgrp', data: 'AAEC/w==' }, { name: 'My Kit.mxgrp', bytes: [0, 1, 2, 255] }],
      [{ data: 'AAEC' }, { name: 'your kit', bytes: [0, 1, 2] }],
      [{ name: '', data: '' }, { name: 'your kit', bytes: [] }],
      [{ name: 'x', data: 'not base64!' }, { name: 'x', bytes: [] }],
    ];
    for (const [answer, want] of cases) {
      const got = CZKits.pickedFile(answer);
      assert.deepEqual(got && { name: got.name, bytes: Array.from(got.bytes) }, want, JSON.stringify(answer));
    }
  });
});

describe('readKitBytes', () => {
  const kit = groupData(FULL_KIT);

  it('reads a kit up to 16 MiB and refuses a larger one before reading it', async () => {
    const cases = [
      [kit.length, true],
      [16777216, true],
      [16777217, false],
      [NaN, false],
      [undefined, false],
    ];
    for (const [size, ok] of cases) {
      let asked = false;
      const lay = await CZKits.readKitBytes(size, () => { asked = true; return kit; }, 'Boom.mxgrp');
      assert.equal(lay.ok, ok, String(size));
      assert.equal(asked, ok, String(size));
      if (ok) assert.equal(lay.name, 'Boom');
      else assert.deepEqual(lay, { ok: false, error: NO_READ });
    }
  });

  it('fails with the reader\u2019s message, or with NO_READ when reading the bytes fails', async () => {
    const noHats = FULL_KIT.map((p) => (p.role === 'hat' || p.role === 'open' ? { name: 'Tock' } : p));
    const lacking = await CZKits.readKitBytes(10, () => groupData(noHats), 'x.mxgrp');
    assert.deepEqual(lacking, { ok: false, error: 'This kit has no hi-hat pad. Use Learn my drum pads, or pick another kit.' });
    const thrown = await CZKits.readKitBytes(10, () => { throw new Error('gone'); }, 'x.mxgrp');
    assert.deepEqual(thrown, { ok: false, error: NO_READ });
    const rejected = await CZKits.readKitBytes(10, () => Promise.reject(new Error('gone')), 'x.mxgrp');
    assert.deepEqual(rejected, { ok: false, error: NO_READ });
  });
});

// Plays events [note payload, time] into a fresh learn state; answers the state.
function play(events, learn = CZKits.learnStart()) {
  return events.reduce((s, [payload, at]) => (payload === 'skip' ? CZKits.learnSkip(s) : CZKits.learnNote(s, payload, at)), learn);
}

describe('learnNote and learnSkip', () => {
  it('counts the same pad once within 300 ms and again from 300 ms on; another pad at once', () => {
    const cases = [
      ['the same pad 299 ms later', [[36, 1000], [36, 1299]], { kick: 36 }],
      ['the same pad 300 ms later', [[36, 1000], [36, 1300]], { kick: 36, snare: 36 }],
      ['another pad 1 ms later', [[36, 1000], [38, 1001]], { kick: 36, snare: 38 }],
      ['a bounce does not restart the wait', [[36, 1000], [36, 1200], [36, 1300]], { kick: 36, snare: 36 }],
      ['a skip between the hits', [[36, 1000], ['skip'], [36, 1100], [36, 1300]], { kick: 36, snare: null, clap: 36 }],
    ];
    for (const [name, events, learned] of cases) assert.deepEqual(play(events).learned, learned, name);
  });

  it('takes {note} or a bare note, and ignores anything that is no note 0 to 127', () => {
    for (const payload of [{ note: 40 }, 40, '40', { note: '40' }]) {
      assert.deepEqual(play([[payload, 0]]).learned, { kick: 40 }, JSON.stringify(payload));
    }
    for (const payload of [128, -1, 3.5, null, undefined, '', ' ', true, [40], { note: null }, { n: 40 }, {}, 'C1', NaN]) {
      assert.deepEqual(play([[payload, 0]]), CZKits.learnStart(), JSON.stringify(payload));
    }
  });

  it('moves through the seven steps and then ignores notes and skips', () => {
    const all = play([[36, 0], [38, 1], [39, 2], [42, 3], [46, 4], [49, 5], [63, 6]]);
    assert.equal(all.i, 7);
    assert.deepEqual(all.learned, { kick: 36, snare: 38, clap: 39, hat: 42, open: 46, crash: 49, perc: 63 });
    assert.equal(CZKits.learnNote(all, 50, 1000), all);
    assert.equal(CZKits.learnSkip(all), all);
    assert.equal(CZKits.learnNote(null, 36, 0), null);
  });
});

describe('learnView', () => {
  it('shows the prompt, the waiting step and a disabled Save before the first pad', () => {
    const view = CZKits.learnView(CZKits.learnStart());
    assert.equal(view.step, 'Hit your kick pad.');
    assert.equal(view.skip, true);
    assert.deepEqual(view.lines.map((l) => [l.label, l.value, l.now]), [
      ['Kick: ', 'waiting', true], ['Snare: ', '', false], ['Clap: ', '', false], ['Closed hat: ', '', false],
      ['Open hat: ', '', false], ['Crash: ', '', false], ['Perc: ', '', false]]);
    assert.equal(view.warn, '');
    assert.deepEqual([view.canSave, view.saveTitle], [false, 'Hit at least one pad first']);
  });

  it('shows learned notes, skipped steps and a warning for one pad hit twice', () => {
    const view = CZKits.learnView(play([[36, 0], ['skip'], [36, 400]]));
    assert.equal(view.step, 'Hit your closed hat pad.');
    assert.deepEqual(view.lines.slice(0, 4).map((l) => l.value), ['C1 (36)', 'skipped', 'C1 (36)', 'waiting']);
    assert.equal(view.warn, "Kick and clap are both on C1 (36). If that's not what you meant, Cancel and learn them again.");
    assert.deepEqual([view.canSave, view.saveTitle], [true, '']);
  });

  it('says all done after the last step, without Skip', () => {
    const view = CZKits.learnView(play([['skip'], ['skip'], ['skip'], ['skip'], ['skip'], ['skip'], [63, 0]]));
    assert.equal(view.step, 'All done. Press Save to use these pads.');
    assert.equal(view.skip, false);
    assert.equal(view.lines[6].value, 'D#3 (63)');
    assert.equal(view.lines.some((l) => l.now), false);
    assert.equal(view.canSave, true);
  });

  it('keeps only skipped steps unsavable', () => {
    assert.equal(CZKits.learnView(play([['skip'], ['skip']])).canSave, false);
  });
});
