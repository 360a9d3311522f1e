'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts } = require('./helpers/load-scripts.js');
const {
  PREFIX, SLOT_MARK, FULL_KIT, bytes, int, str, naming, soundRecord, slot, groupData,
  presetAround, zlibStream, gzipStream, zlibBomb, noise
} = require('./helpers/kit-fixtures.js');

loadScripts('app/app/drummap.js');
const M = globalThis.CZDrumMap;

const ZEROS = [0, 0, 0, 0, 0, 0];

function records(data) {
  return Array.from(M.soundRecords(data), (r) => [r.start, r.name, r.first]);
}

// A header that names one class, then `count` sound records from a pad-1 record on.
function withRecords(count, before = []) {
  return bytes(
    'GRP', naming(5, 'Sampler'), before,
    Array.from({ length: count }, (_, i) => [soundRecord(`Sound ${i + 1}`, 10 + 2 * i, i === 0), 0x33])
  );
}

describe('soundRecords', () => {
  const cases = [
    { name: 'a plain record follows six zero bytes', data: bytes(9, soundRecord('Kick', 5)), expect: [[1, 'Kick', false]] },
    { name: 'the pad-1 shape is told apart', data: bytes(9, soundRecord('Kick', 5, true)), expect: [[1, 'Kick', true]] },
    {
      name: 'after a run of nine zeros the record starts at the last six',
      data: bytes(9, 0, 0, 0, soundRecord('Kick', 5)),
      expect: [[4, 'Kick', false]]
    },
    {
      name: 'object numbers may take up to four value bytes each, of different widths',
      data: bytes(9, ZEROS, int(0x01020304), int(0x01020305, 4), 0, str('Tom')),
      expect: [[1, 'Tom', false]]
    },
    { name: 'records follow each other', data: bytes(9, soundRecord('A', 5), soundRecord('B', 7)), expect: [[1, 'A', false], [15, 'B', false]] },
    { name: 'a second object number other than n + 1 is no record', data: bytes(9, ZEROS, int(5), int(7), 0, str('x')), expect: [] },
    { name: 'a zero-width object number is no record', data: bytes(9, ZEROS, int(5), 0, 0, str('x')), expect: [] },
    { name: 'a count byte above 4 is no record', data: bytes(9, ZEROS, [5, 1, 0, 0, 0, 0], [5, 2, 0, 0, 0, 0], 0, str('x')), expect: [] },
    { name: 'a name needs the 00 before it', data: bytes(9, ZEROS, int(5), int(6), str('x')), expect: [] },
    { name: 'a name of 128 bytes is read', data: bytes(9, soundRecord('k'.repeat(128), 5)), expect: [[1, 'k'.repeat(128), false]] },
    { name: 'a name of 129 bytes is not', data: bytes(9, soundRecord('k'.repeat(129), 5)), expect: [] },
    { name: 'a name with a control byte is not', data: bytes(9, ZEROS, int(5), int(6), 0, [1, 3, 0x41, 0x1f, 0x42]), expect: [] },
    { name: 'a name with the byte 7F is not', data: bytes(9, ZEROS, int(5), int(6), 0, [1, 3, 0x41, 0x7f, 0x42]), expect: [] },
    { name: 'a name running past the end of the data is not', data: bytes(9, ZEROS, int(5), int(6), 0, [1, 10, 0x41, 0x42]), expect: [] },
    { name: 'six zeros at the end of the data give nothing', data: bytes(9, ZEROS), expect: [] },
    {
      name: 'bytes that are not UTF-8 read as the replacement character',
      data: bytes(9, ZEROS, int(5), int(6), 0, [1, 3, 0x41, 0xff, 0x42]),
      expect: [[1, 'A\uFFFDB', false]]
    },
    {
      name: 'a byte order mark stays part of the name',
      data: bytes(9, ZEROS, int(5), int(6), 0, [1, 5, 0xef, 0xbb, 0xbf, 0x41, 0x42]),
      expect: [[1, '\uFEFFAB', false]]
    }
  ];
  for (const c of cases) {
    it(c.name, () => assert.deepEqual(records(c.data), c.expect));
  }

  it('gives each record the end of its name', () => {
    const data = bytes(9, soundRecord('Kick', 5), 0x44);
    assert.equal(M.soundRecords(data).next().value.end, data.length - 1);
  });
});

describe('classTable', () => {
  const nameBytes = (className) => Buffer.from(PREFIX + className, 'latin1');
  const cases = [
    { name: 'the one-byte shape names class N', data: bytes(9, naming(7, 'Kick')), expect: [[7, 'Kick']] },
    { name: 'the two-byte shape names class N0 + 256 x N1', data: bytes(9, naming(0x0305, 'Sampler')), expect: [[0x0305, 'Sampler']] },
    {
      name: 'bytes 02 01 N1 01 L match the one-byte shape first',
      data: bytes(9, naming(1 + 256 * 3, 'Tom', true)),
      expect: [[3, 'Tom']]
    },
    { name: 'a later naming of a number replaces the earlier one', data: bytes(9, naming(7, 'Kick'), naming(7, 'Snare')), expect: [[7, 'Snare']] },
    {
      name: 'the name is the run of letters, digits and underscores after the prefix',
      data: bytes(9, 1, 7, 1, PREFIX.length + 6, nameBytes('Kick_2'), '.more'),
      expect: [[7, 'Kick_2']]
    },
    { name: 'a length byte that does not match is no naming', data: bytes(9, 1, 7, 1, 99, nameBytes('Kick')), expect: [] },
    { name: 'another shape in front is no naming', data: bytes(9, 3, 7, 1, PREFIX.length + 4, nameBytes('Kick')), expect: [] },
    {
      name: 'bytes before the start of the data match nothing',
      data: bytes(1, PREFIX.length + 4, nameBytes('Kick')),
      expect: []
    }
  ];
  for (const c of cases) {
    it(c.name, () => assert.deepEqual(Array.from(M.classTable(c.data)), c.expect));
  }
});

describe('engineIn', () => {
  const classes = new Map([[5, 'Sampler'], [2, 'Kick'], [20, 'EQ']]);
  const inline = (className) => str(PREFIX + className);
  const cases = [
    { name: 'bytes 00 00 01 05 after a mark look up class 5', data: bytes(SLOT_MARK, 0, 0, 1, 5, 0x20), expect: 'Sampler' },
    { name: 'a full naming right after the number gives the class directly', data: bytes(SLOT_MARK, 1, 7, inline('Sampler')), expect: 'Sampler' },
    { name: 'a full naming of an effect abandons the mark', data: bytes(SLOT_MARK, 1, 7, inline('Delay'), 1, 5), expect: '' },
    { name: 'a first named class that is an effect abandons that mark', data: bytes(SLOT_MARK, 1, 20, 1, 5), expect: '' },
    { name: 'the next mark is tried after an effect', data: bytes(SLOT_MARK, 1, 20, 0x20, SLOT_MARK, 1, 5), expect: 'Sampler' },
    { name: 'a number no class has is stepped over', data: bytes(SLOT_MARK, 1, 99, 1, 5), expect: 'Sampler' },
    {
      name: 'a string after a number with no class is read as integers',
      data: bytes(SLOT_MARK, 1, 99, str('ab')),
      expect: 'Kick'
    },
    { name: 'six integers are read at most', data: bytes(SLOT_MARK, [1, 90], [1, 91], [1, 92], [1, 93], [1, 94], [1, 95], [1, 5]), expect: '' },
    { name: 'the sixth integer still counts', data: bytes(SLOT_MARK, [1, 90], [1, 91], 0, [1, 93], [1, 94], [1, 5]), expect: 'Sampler' },
    { name: 'a count byte above 4 ends the walk', data: bytes(SLOT_MARK, 9, 1, 5), expect: '' },
    { name: 'no mark gives no engine', data: bytes(1, 5, 1, 5, 0x20), expect: '' }
  ];
  for (const c of cases) {
    it(c.name, () => assert.equal(M.engineIn(c.data, 0, c.data.length, classes), c.expect));
  }

  it('uses only marks lying wholly inside the window, and reads past its end', () => {
    const data = bytes(0x20, SLOT_MARK, 1, 5);
    assert.equal(M.engineIn(data, 0, 9, classes), 'Sampler');
    assert.equal(M.engineIn(data, 0, 8, classes), '');
    assert.equal(M.engineIn(data, 2, data.length, classes), '');
  });

  it('never reads past the end of the data', () => {
    assert.equal(M.engineIn(bytes(SLOT_MARK, 1), 0, 9, classes), '');
    assert.equal(M.engineIn(bytes(SLOT_MARK, 1, 7, 1, 40, PREFIX), 0, 8, classes), '');
  });
});

describe('sampleIn', () => {
  const whole = (data) => M.sampleIn(data, 0, data.length);
  const cases = [
    { name: 'a path written as a string is found', data: bytes(9, 9, str('Drums/Kick/Kick 01.wav'), 3), expect: 'Drums/Kick/Kick 01.wav' },
    { name: 'extensions are compared without regard to case', data: bytes(9, 9, str('Kick.WaV'), 3), expect: 'Kick.WaV' },
    { name: '"aif" is not taken inside "aiff"', data: bytes(9, 9, str('Rim.aiff'), 3), expect: 'Rim.aiff' },
    { name: 'every listed extension is known', data: bytes(9, 9, str('Loop.flac'), str('b.ogg'), str('c.mp3')), expect: 'Loop.flac' },
    { name: 'a letter right after the extension rejects it', data: bytes(9, 9, str('Kick.wav'), 'x'), expect: '' },
    { name: 'a digit right after the extension rejects it', data: bytes(9, 9, str('Kick.wav'), '2'), expect: '' },
    { name: 'an underscore right after the extension does not', data: bytes(9, 9, str('Kick.wav'), '_'), expect: 'Kick.wav' },
    { name: 'a control byte inside the path gives up', data: bytes(9, 9, [1, 11], 'ab', 5, 'Kick.wav', 3), expect: '' },
    { name: 'a length byte that does not match is no path', data: bytes(9, 9, [1, 7], 'Kick.wav', 3), expect: '' },
    { name: 'the first path wins', data: bytes(9, 9, str('a/One.wav'), str('b/Two.wav')), expect: 'a/One.wav' },
    { name: 'an unknown extension is no sample', data: bytes(9, 9, str('Kick.txt'), 3), expect: '' }
  ];
  for (const c of cases) {
    it(c.name, () => assert.equal(whole(c.data), c.expect));
  }

  it('looks at dots at least four bytes before the window end; the extension may run past it', () => {
    const data = bytes(9, 9, str('Rim.aiff'));
    const dot = data.indexOf(0x2e);
    assert.equal(M.sampleIn(data, 0, dot + 4), 'Rim.aiff');
    assert.equal(M.sampleIn(data, 0, dot + 3), '');
  });

  it('never looks for the length bytes in front of the window', () => {
    const data = bytes(str('Kick.wav'));
    assert.equal(M.sampleIn(data, 0, data.length), 'Kick.wav');
    assert.equal(M.sampleIn(data, 1, data.length), '');
  });
});

describe('fromWords', () => {
  const cases = [
    ['', ''], ['   ', ''], ['Something', ''],
    ['Kick Loop 120bpm', 'loop'], ['Beat 90 bpm', 'loop'], ['Drums [12]', 'loop'], ['Loops', 'loop'],
    ['Bass Drum', 'kick'], ['BassDrum 2', 'kick'], ['Kick 01', 'kick'], ['BD', 'kick'],
    ['Kick_01', ''], ['Kick1', ''],
    ['HiHat', 'hat'], ['Hi-Hats', 'hat'], ['Closed', 'hat'], ['CHH 2', 'hat'],
    ['OpenHH', 'open'], ['HHOpen', 'open'], ['OH', 'open'], ['Hat o.hh', 'open'],
    ['Snare Rim', 'snare'], ['SD 3', 'snare'],
    ['Clap 2', 'clap'], ['Rimshot', 'rim'], ['Side Stick', 'rim'], ['sidestick', 'rim'],
    ['Crash Ride', 'ride'], ['China', 'crash'], ['Splash 2', 'crash'], ['Cym', 'crash'],
    ['Tom Lo', 'tom'], ['FloorTom', 'tom'],
    ['Tambourine', 'shaker'], ['Maracas', 'shaker'], ['Shk', 'shaker'],
    ['Conga Hi', 'perc'], ['Cowbell 2', 'perc'], ['Block', 'perc'], ['Finger Snap', 'perc'],
    ['808 Sub', 'other'], ['Synthetic Stab', 'other'], ['Vox', 'other'], ['Piano Chords', 'other']
  ];
  for (const [text, kind] of cases) {
    it(`reads ${JSON.stringify(text)} as ${JSON.stringify(kind)}`, () => assert.equal(M.fromWords(text), kind));
  }
});

describe('isOpen', () => {
  const cases = [
    ['Open HH', true], ['OpenHat', true], ['HH Open', true], ['OH 2', true], ['ohh', true], ['o.h', true],
    ['xopenhh', true], ['Hat 2', false], ['Ohio', false], ['Reopen', false], ['', false]
  ];
  for (const [name, open] of cases) {
    it(`${JSON.stringify(name)} ${open ? 'reads' : 'does not read'} as an open hat`, () => assert.equal(M.isOpen(name), open));
  }
});

describe('classify', () => {
  const cases = [
    { pad: { name: 'Thump', engine: 'Kick' }, role: 'kick' },
    { pad: { name: 'Big Clap', engine: 'Snare' }, role: 'clap' },
    { pad: { name: 'Crack', engine: 'Snare' }, role: 'snare' },
    { pad: { name: 'OH 1', engine: 'Hihat' }, role: 'open' },
    { pad: { name: 'Tick', engine: 'Hihat' }, role: 'hat' },
    { pad: { name: 'Ride Bell', engine: 'Cymbal' }, role: 'ride' },
    { pad: { name: 'Wash', engine: 'Cymbal' }, role: 'crash' },
    { pad: { name: 'Shaker', engine: 'Perc' }, role: 'shaker' },
    { pad: { name: 'Conga', engine: 'Perc' }, role: 'perc' },
    { pad: { name: 'Floor', engine: 'Tom' }, role: 'tom' },
    { pad: { name: 'Kick', engine: 'AudioModule' }, role: 'loop' },
    { pad: { name: 'Kick', engine: 'BassSynth' }, role: 'other' },
    { pad: { name: 'Open HH', engine: 'Sampler', sample: 'Drums/Hihat/Open HH 02.wav' }, role: 'open' },
    { pad: { name: 'Hat 2', engine: 'Sampler', sample: 'Drums/Hihat/HH 02.wav' }, role: 'hat' },
    { pad: { name: 'Hat 2', engine: 'Sampler', sample: 'Drums\\Hihat\\OH 02.wav' }, role: 'open' },
    { pad: { name: 'Kick', engine: 'Sampler', sample: 'Drum Loops/Kick.wav' }, role: 'loop' },
    { pad: { name: 'Kick', engine: 'Sampler', sample: 'Loop/Kick.wav' }, role: 'loop' },
    { pad: { name: 'Thing', engine: 'Sampler', sample: 'Kicks/Snares/Thing.wav' }, role: 'snare' },
    { pad: { name: 'Ride 3', engine: 'Sampler', sample: 'Cymbals/Thing.wav' }, role: 'ride' },
    { pad: { name: 'Shaker', engine: 'Sampler', sample: 'Percussion/Thing.wav' }, role: 'shaker' },
    { pad: { name: 'Snare', engine: 'Sampler', sample: 'Synths/Snare.wav' }, role: 'other' },
    { pad: { name: 'Snare 3', engine: 'PluginHost', sample: 'Drums/Thing.wav' }, role: 'snare' },
    { pad: { name: 'Zap', engine: '', sample: '' }, role: 'other' },
    { pad: { name: 'Reverse Crash', engine: 'Cymbal' }, role: 'other' },
    { pad: { name: 'Crash', engine: 'Sampler', sample: 'Cymbals/Crash Reversed.wav' }, role: 'other' },
    { pad: { name: 'Reverse Kick', engine: 'Kick' }, role: 'kick' }
  ];
  for (const c of cases) {
    it(`reads ${JSON.stringify(c.pad)} as ${c.role}`, () => assert.equal(M.classify(c.pad), c.role));
  }
});

describe('parseGroup', () => {
  it('fails on data shorter than 64 bytes', () => {
    const data = bytes(PREFIX, new Array(43).fill(0x20));
    assert.equal(data.length, 63);
    assert.deepEqual(M.parseGroup(data), { ok: false, pads: [], error: 'empty' });
  });

  it('fails on data without a class name', () => {
    assert.deepEqual(M.parseGroup(new Uint8Array(200).fill(0x20)), { ok: false, pads: [], error: 'not a Maschine kit' });
  });

  const counts = [
    { records: 15, groups: null }, { records: 16, groups: 1 }, { records: 17, groups: 1 }, { records: 18, groups: null },
    { records: 30, groups: null }, { records: 31, groups: 2 }, { records: 40, groups: 2 }
  ];
  for (const c of counts) {
    it(`${c.groups ? 'reads' : 'refuses'} ${c.records} records from the first pad-1 record`, () => {
      const result = M.parseGroup(withRecords(c.records));
      if (c.groups === null) {
        assert.deepEqual(result, { ok: false, pads: [], error: 'not 16 sounds' });
        return;
      }
      assert.equal(result.groups, c.groups);
      assert.deepEqual(result.pads.map((p) => [p.pad, p.name]), Array.from({ length: 16 }, (_, i) => [i + 1, `Sound ${i + 1}`]));
    });
  }

  it('does not count look-alike records before the first pad-1 record', () => {
    const result = M.parseGroup(withRecords(16, [soundRecord('Look-alike', 1), 0x33, soundRecord('Another', 3), 0x33]));
    assert.equal(result.ok, true);
    assert.equal(result.pads[0].name, 'Sound 1');
  });

  it('reads each pad\u2019s engine, sample and kind from its own bytes', () => {
    const result = M.parseGroup(groupData(FULL_KIT));
    assert.equal(result.ok, true);
    assert.equal(result.groups, 1);
    assert.deepEqual(result.pads, FULL_KIT.map((pad, i) => ({
      pad: i + 1, name: pad.name, engine: pad.engine || '', sample: pad.sample || '', role: pad.role
    })));
  });

  it('ends a pad\u2019s window at the next record', () => {
    const pads = FULL_KIT.map((pad) => ({ name: pad.name }));
    pads[1] = { name: 'Thump', engine: 'Kick', sample: 'Drums/Kick/Thump.wav' };
    const result = M.parseGroup(groupData(pads));
    assert.deepEqual([result.pads[0].engine, result.pads[0].sample], ['', '']);
    assert.deepEqual([result.pads[1].engine, result.pads[1].sample], ['Kick', 'Drums/Kick/Thump.wav']);
  });

  it('ends a pad\u2019s window 65,536 bytes after its name', () => {
    const lastPadAt = (gap) => {
      const data = bytes(withRecords(16), new Array(gap - 1).fill(0x20), slot(5));
      return M.parseGroup(data).pads[15].engine;
    };
    assert.equal(lastPadAt(M.SOUND_WINDOW - SLOT_MARK.length), 'Sampler');
    assert.equal(lastPadAt(M.SOUND_WINDOW - SLOT_MARK.length + 1), '');
  });
});

describe('kitNameOf', () => {
  const cases = [
    ['C:\\Kits\\My Kit.mxgrp', 'My Kit'],
    ['/home/me/kits/Deep House.VSTPRESET', 'Deep House'],
    ['folder/One.mxsnd', 'One'],
    ['Double.mxgrp.mxgrp', 'Double.mxgrp'],
    ['Kit.wav', 'Kit.wav'],
    ['.mxgrp', 'your kit'],
    ['kits/', 'your kit'],
    ['', 'your kit'],
    [undefined, 'your kit']
  ];
  for (const [fileName, name] of cases) {
    it(`names ${JSON.stringify(fileName)} ${JSON.stringify(name)}`, () => assert.equal(M.kitNameOf(fileName), name));
  }
});

// An inflater that answers from a list (an Error is thrown) and notes every call.
function scriptedInflater(answers) {
  const calls = [];
  const inflate = async (data, kind, maxOut) => {
    calls.push({ head: Array.from(data.subarray(0, 2)), length: data.length, kind, maxOut });
    const answer = calls.length <= answers.length ? answers[calls.length - 1] : new Error('not a stream');
    if (answer instanceof Error) throw answer;
    return answer;
  };
  return { inflate, calls };
}

const tooBig = () => Object.assign(new Error('too big'), { tooBig: true });

describe('findGroupBytesAsync', () => {
  const group = groupData(FULL_KIT);

  it('answers data that names a class as it is, without inflating', async () => {
    const { inflate, calls } = scriptedInflater([]);
    assert.equal(await M.findGroupBytesAsync(group, inflate), group);
    assert.equal(calls.length, 0);
  });

  it('tries zlib and gzip starts in order, each up to the end of the data', async () => {
    const data = bytes(0x78, 0x01, 0x78, 0x5e, 0x78, 0x9c, 0x78, 0xda, 0x78, 0x9d, 0x1f, 0x8b, 0x08, 0x1f, 0x8b, 0x09, 0x20, 0x78, 0x9c);
    const { inflate, calls } = scriptedInflater([]);
    assert.equal(await M.findGroupBytesAsync(data, inflate), null);
    assert.deepEqual(calls.map((c) => [c.head, c.length, c.kind]), [
      [[0x78, 0x01], 19, 'zlib'], [[0x78, 0x5e], 17, 'zlib'], [[0x78, 0x9c], 15, 'zlib'],
      [[0x78, 0xda], 13, 'zlib'], [[0x1f, 0x8b], 9, 'gzip']
    ].map(([head, length, kind]) => [head, length, kind]));
  });

  it('makes at most 64 attempts in all, nested ones included', async () => {
    const starts = bytes(new Array(200).fill([0x78, 0x9c]));
    const { inflate, calls } = scriptedInflater([starts]);
    const budget = M.inflateBudget();
    assert.equal(await M.findGroupBytesAsync(starts, inflate, budget), null);
    assert.equal(calls.length, M.MAX_STREAMS);
    assert.equal(budget.attempts, 0);
  });

  it('passes the output left as the cap and spends every success', async () => {
    const junk = new Uint8Array(1000).fill(0x20);
    const { inflate, calls } = scriptedInflater([junk, group]);
    const budget = M.inflateBudget();
    assert.equal(await M.findGroupBytesAsync(bytes(0x78, 0x9c, 0x20, 0x1f, 0x8b, 0x08), inflate, budget), group);
    assert.deepEqual(calls.map((c) => c.maxOut), [M.INFLATE_BUDGET, M.INFLATE_BUDGET - 1000]);
    assert.deepEqual(budget, { output: M.INFLATE_BUDGET - 1000 - group.length, attempts: M.MAX_STREAMS - 2 });
  });

  it('goes on after a stream that fails without spending output', async () => {
    const { inflate } = scriptedInflater([new Error('damaged'), group]);
    const budget = M.inflateBudget();
    assert.equal(await M.findGroupBytesAsync(bytes(0x78, 0x9c, 0x78, 0x9c, 0x20), inflate, budget), group);
    assert.equal(budget.output, M.INFLATE_BUDGET - group.length);
  });

  it('stops the whole search at a stream that would pass the output left', async () => {
    const { inflate, calls } = scriptedInflater([tooBig(), group]);
    const budget = M.inflateBudget();
    assert.equal(await M.findGroupBytesAsync(bytes(0x78, 0x9c, 0x78, 0x9c, 0x20), inflate, budget), null);
    assert.equal(calls.length, 1);
    assert.equal(budget.output, 0);
  });

  it('spends the whole budget on a bomb and reads no stream after it', async () => {
    const budget = M.inflateBudget();
    const file = presetAround(bytes(zlibBomb(1 << 30), zlibStream(group)));
    assert.equal(await M.findGroupBytesAsync(file, M.browserInflate, budget), null);
    assert.deepEqual(budget, { output: 0, attempts: M.MAX_STREAMS - 1 });
  });

  it('looks into a stream and a stream inside it, and no deeper', async () => {
    const level1 = bytes(0x20, 0x78, 0x9c, 0x20);
    const level2 = bytes(0x20, 0x1f, 0x8b, 0x08, 0x20);
    const found = scriptedInflater([level1, group]);
    assert.equal(await M.findGroupBytesAsync(bytes(0x78, 0xda, 0x20), found.inflate), group);
    const deeper = scriptedInflater([level1, level2, group]);
    assert.equal(await M.findGroupBytesAsync(bytes(0x78, 0xda, 0x20), deeper.inflate), null);
    assert.equal(deeper.calls.length, 2);
  });

  it('finds the group in a zlib stream inside a gzip stream, but not one level deeper', async () => {
    const inner = presetAround(zlibStream(group));
    const twice = presetAround(gzipStream(inner), []);
    assert.deepEqual(await M.findGroupBytesAsync(twice, M.browserInflate), group);
    // The trailers make every level compress, so no stream is stored verbatim in
    // the one around it, where it would count as a stream of the outer data.
    const thrice = zlibStream(presetAround(gzipStream(inner)));
    assert.equal(Buffer.from(thrice).indexOf(Buffer.from(gzipStream(inner).subarray(0, 16))), -1);
    assert.equal(await M.findGroupBytesAsync(thrice, M.browserInflate), null);
  });
});

// Counts the bytes the page writes into each decompression stream.
function countFeeding() {
  const Real = globalThis.DecompressionStream;
  const fed = { bytes: 0 };
  globalThis.DecompressionStream = class {
    constructor(format) {
      const real = new Real(format);
      const writer = real.writable.getWriter();
      this.readable = real.readable;
      this.writable = new WritableStream({
        write(chunk) {
          fed.bytes += chunk.length;
          return writer.write(chunk);
        },
        close: () => writer.close(),
        abort: (reason) => writer.abort(reason)
      });
    }
  };
  return { fed, restore: () => { globalThis.DecompressionStream = Real; } };
}

describe('browserInflate', () => {
  // Several hundred kilobytes out, the last 300,000 of them from a few hundred
  // bytes of input: more than a browser hands on from one write.
  const payload = bytes(noise(100000), new Array(300000).fill(7));
  const same = (a, b) => Buffer.from(a).equals(Buffer.from(b));

  it('reads a zlib stream whole when bytes follow its end', async () => {
    const out = await M.browserInflate(bytes(zlibStream(payload), 'List', noise(500, 2)), 'zlib');
    assert.ok(same(out, payload));
  });

  it('reads a gzip stream whole', async () => {
    assert.ok(same(await M.browserInflate(gzipStream(payload), 'gzip'), payload));
  });

  it('keeps what was inflated before the stream breaks off', async () => {
    const stream = zlibStream(payload);
    const out = await M.browserInflate(bytes(stream.subarray(0, 50000), new Array(100).fill(0xff)), 'zlib');
    assert.ok(out.length > 0 && out.length < payload.length);
    assert.ok(same(out, payload.subarray(0, out.length)));
  });

  const failures = [
    { name: 'bytes that only start like a stream', data: bytes(0x78, 0x9c, new Array(100).fill(0xff)), kind: 'zlib' },
    { name: 'a stream of nothing', data: zlibStream(new Uint8Array(0)), kind: 'zlib' },
    { name: 'a kind it does not know', data: zlibStream(payload), kind: 'deflate-raw' }
  ];
  for (const c of failures) {
    it(`fails on ${c.name}`, async () => {
      await assert.rejects(M.browserInflate(c.data, c.kind), (err) => err.tooBig === false);
    });
  }

  it('fails without a decompression stream in the browser', async () => {
    const Real = globalThis.DecompressionStream;
    delete globalThis.DecompressionStream;
    try {
      await assert.rejects(M.browserInflate(zlibStream(payload), 'zlib'), (err) => err.tooBig === false);
    } finally {
      globalThis.DecompressionStream = Real;
    }
  });

  it('lets exactly maxOut bytes through and fails as too big one byte past it', async () => {
    const small = noise(5000, 3);
    assert.ok(same(await M.browserInflate(zlibStream(small), 'zlib', 5000), small));
    await assert.rejects(M.browserInflate(zlibStream(small), 'zlib', 4999), (err) => err.tooBig === true);
  });

  it('stops a bomb soon after maxOut, having fed only a small part of it', async () => {
    const bomb = zlibBomb(1 << 30);
    const feeding = countFeeding();
    try {
      await assert.rejects(M.browserInflate(bomb, 'zlib', 1 << 20), (err) => err.tooBig === true);
    } finally {
      feeding.restore();
    }
    assert.ok(feeding.fed.bytes < bomb.length / 10, `fed ${feeding.fed.bytes} of ${bomb.length} bytes`);
  });
});

describe('layoutFromFileAsync', () => {
  const group = groupData(FULL_KIT);
  const expected = M.fromPads('My Kit', FULL_KIT.map((pad, i) => ({ pad: i + 1, name: pad.name, role: pad.role })));

  const containers = [
    { name: 'a group file', data: group },
    { name: 'a preset holding the group as is', data: presetAround(group) },
    { name: 'a zlib stream between header and trailer bytes', data: presetAround(zlibStream(group)) },
    { name: 'a gzip stream after header bytes', data: presetAround(gzipStream(group), []) },
    { name: 'a zlib stream inside a gzip stream', data: presetAround(gzipStream(presetAround(zlibStream(group))), []) },
    { name: 'a stream without the group before the one with it', data: presetAround(bytes(zlibStream(noise(2000)), zlibStream(group))) }
  ];
  for (const c of containers) {
    it(`reads the pads of ${c.name}`, async () => {
      assert.deepEqual(await M.layoutFromFileAsync(c.data, 'C:\\Kits\\My Kit.vstpreset'), expected);
    });
  }

  const unreadable = [
    { name: 'a file of 63 bytes', data: bytes(PREFIX, new Array(43).fill(0x20)) },
    { name: 'the group three streams deep', data: zlibStream(presetAround(gzipStream(presetAround(zlibStream(group))))) },
    { name: 'a file full of 78 9C that are not streams', data: bytes(new Array(5000).fill([0x78, 0x9c])) },
    { name: 'something other than bytes', data: null }
  ];
  for (const c of unreadable) {
    it(`answers that it couldn't read ${c.name}, with the kit's name`, async () => {
      assert.deepEqual(await M.layoutFromFileAsync(c.data, 'Kits/My Kit.mxgrp'), { ok: false, error: M.NO_READ, name: 'My Kit' });
    });
  }

  it('names what a kit lacks when it cannot play a beat', async () => {
    const noHats = FULL_KIT.map((pad) => (pad.role === 'hat' || pad.role === 'open' ? { name: 'Blip' } : pad));
    assert.deepEqual(await M.layoutFromFileAsync(groupData(noHats), 'My Kit.mxgrp'), {
      ok: false, error: 'This kit has no hi-hat pad. Use Learn my drum pads, or pick another kit.'
    });
  });

  it('says that it read the first of two groups, in the fresh text only', async () => {
    const lay = await M.layoutFromFileAsync(zlibStream(bytes(group, groupData(FULL_KIT, 'Group 2'))), 'My Kit.mxgrp');
    assert.equal(lay.text, expected.text + ' This file has more than one group; Cadenzium read the first one.');
    assert.equal(M.clean(lay).text, expected.text);
  });
});
