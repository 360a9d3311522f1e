'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const zlib = require('node:zlib');
const { loadScripts } = require('./helpers/load-scripts');
const { readWithMido, notePairs, unzipCheck, readWithZipfile } = require('./helpers/outside-readers');

loadScripts('app/app/engine.js');
const { midiPack, fileBase, partFile, toMidi, generate, GENRES } = Engine;
const { crc32, zip, readme } = Engine._internal;

const bytes = (text) => new Uint8Array(Buffer.from(text, 'utf8'));

function part(id, role, name, ch, notes) {
  return { id, role, name, ch, notes: notes || [] };
}

// A song as the screen hands it to Save: every field the read-me and the
// MIDI writer read.
function handSong(extra) {
  return {
    title: 'Midnight Highway!',
    genreName: 'Trap',
    keyName: 'A minor',
    bpm: 140,
    halfTime: true,
    bars: 40,
    sections: [
      { type: 'intro', start: 0, bars: 4, n: 1 },
      { type: 'verse', start: 4, bars: 8, n: 1 },
      { type: 'pre', start: 12, bars: 4, n: 1 },
      { type: 'chorus', start: 16, bars: 8, n: 1 },
      { type: 'verse', start: 24, bars: 8, n: 2 },
      { type: 'chorus', start: 32, bars: 8, n: 2 }
    ],
    parts: [
      part('drums', 'drums', 'Drums', 9, [{ t: 0, d: 60, n: 36, v: 110 }, { t: 480, d: 60, n: 38, v: 100 }]),
      part('bass', 'bass', 'Bass / 808', 0, [{ t: 0, d: 900, n: 33, v: 100 }]),
      part('chords', 'chords', 'Chords', 1, [{ t: 0, d: 1900, n: 57, v: 70 }, { t: 0, d: 1900, n: 60, v: 70 }]),
      part('melody', 'melody', 'Melody (hook)', 2, [{ t: 960, d: 240, n: 69, v: 90 }])
    ],
    progText: {
      verse: { names: ['Am', 'F', 'C', 'G'] },
      chorus: { names: ['F', 'G', 'Am', 'Am'] },
      pre: { names: ['Dm', 'E7', 'Dm', 'E7'] },
      bridge: { names: ['C', 'G', 'Dm', 'Am'] }
    },
    form: 'intro 4, verse 8, pre 4, chorus 8, verse 8, chorus 8',
    recs: { drums: 'Battery 4', bass: 'Massive X (808 / sub patch)', chords: 'Kontakt (strings or piano)', melody: 'Mai Tai or FM8 (bell / pluck)' },
    ...extra
  };
}

describe('crc32', () => {
  it('gives the standard check values', () => {
    assert.equal(crc32(bytes('123456789')), 0xCBF43926);
    assert.equal(crc32(new Uint8Array(0)), 0);
    assert.equal(crc32(bytes('The quick brown fox jumps over the lazy dog')), 0x414FA339);
  });

  it('agrees with zlib on data of every byte value', { skip: typeof zlib.crc32 !== 'function' }, () => {
    const data = new Uint8Array(4099).map((_, i) => (i * 7919 + (i >> 3)) & 0xFF);
    for (const length of [1, 2, 255, 256, 4099]) {
      assert.equal(crc32(data.subarray(0, length)), zlib.crc32(data.subarray(0, length)), `${length} bytes`);
    }
  });
});

describe('zip', () => {
  const entries = [
    { name: 'a.mid', data: bytes('MThd') },
    { name: 'Caf\u00e9 \u266b.txt', data: bytes('non-ASCII name, UTF-8 flagged') },
    { name: 'empty.txt', data: new Uint8Array(0) },
    { name: 'big.bin', data: new Uint8Array(70000).map((_, i) => i & 0xFF) }
  ];

  // unzip turns a non-ASCII name of an archive made on "MS-DOS" into its own
  // code page despite the UTF-8 flag; the engine's own names are all ASCII.
  it('writes an archive unzip tests clean and lists in order', () => {
    const ascii = entries.filter((e) => /^[ -~]*$/.test(e.name));
    assert.deepEqual(unzipCheck(zip(ascii)), ascii.map((e) => e.name));
    unzipCheck(zip(entries));
  });

  it('stores every entry unpacked, dated 1 January 1980, with UTF-8 names', () => {
    const read = readWithZipfile(zip(entries));
    assert.deepEqual(read.map((e) => e.name), entries.map((e) => e.name));
    read.forEach((e, i) => {
      assert.equal(e.method, 0);
      assert.equal(e.flags, 0x0800);
      assert.deepEqual(e.date, [1980, 1, 1, 0, 0, 0]);
      assert.equal(e.crc, crc32(entries[i].data));
      assert.deepEqual(new Uint8Array(e.data), entries[i].data);
    });
  });

  it('ends with a directory record that counts the entries and points at the directory', () => {
    const out = Buffer.from(zip(entries.slice(0, 2)));
    const end = out.subarray(out.length - 22);
    assert.equal(end.readUInt32LE(0), 0x06054b50);
    assert.deepEqual([end.readUInt16LE(8), end.readUInt16LE(10)], [2, 2]);
    const dirAt = end.readUInt32LE(16);
    assert.equal(out.readUInt32LE(dirAt), 0x02014b50);
    assert.equal(dirAt + end.readUInt32LE(12), out.length - 22);
    assert.equal(end.readUInt16LE(20), 0);
  });
});

describe('fileBase', () => {
  it('keeps ASCII letters, digits, spaces and "-", else gives "Song"', () => {
    const cases = [
      ['Midnight Highway!', 'Midnight Highway'],
      ['D\u00e9j\u00e0 Vu', 'Dj Vu'],
      ['!?*&', 'Song'],
      ['', 'Song'],
      ['  Lo-fi   Nights / 2  ', 'Lo-fi Nights 2'],
      ['Wild\tFrequency', 'WildFrequency'],
      ['..\\..\\evil', 'evil']
    ];
    for (const [title, base] of cases) assert.equal(fileBase({ title }), base, title);
  });
});

describe('partFile', () => {
  it('names a part file by the base and the cleaned part name', () => {
    const song = { title: 'Neon Highway' };
    const cases = [
      ['Snare & clap', 'Neon Highway - Snare and clap.mid'],
      ['Bass / 808', 'Neon Highway - Bass 808.mid'],
      ['Keys (comping)', 'Neon Highway - Keys comping.mid'],
      ['Hats & cymbals', 'Neon Highway - Hats and cymbals.mid'],
      ['Counter-melody', 'Neon Highway - Counter-melody.mid'],
      ['Pad / strings', 'Neon Highway - Pad strings.mid']
    ];
    for (const [name, file] of cases) assert.equal(partFile(song, { name }), file, name);
  });
});

describe('readme', () => {
  it('describes the song line by line, joined by CR LF', () => {
    assert.equal(readme(handSong()), [
      'Midnight Highway!',
      'Trap | A minor | 140 BPM (half-time feel) | 40 bars | 1:08',
      'Form: intro 4, verse 8, pre 4, chorus 8, verse 8, chorus 8',
      '',
      'Verse chords:  Am - F - C - G',
      'Chorus chords: F - G - Am - Am',
      'Pre-chorus:    Dm - E7 - Dm - E7',
      '',
      'TRACKS',
      '   Drums (MIDI ch 10)',
      '   Bass / 808 (MIDI ch 1)',
      '   Chords (MIDI ch 2)',
      '   Melody (hook) (MIDI ch 3)',
      '',
      'GETTING IT INTO YOUR MUSIC PROGRAM',
      '1. Import "Midnight Highway - Full Song.mid" into your music program.',
      '2. Set the tempo to 140 BPM.',
      '3. Load an instrument on each track.',
      '',
      'Or import the single-part files one at a time.',
      '',
      'DRUM NOTES (General MIDI layout, channel 10)',
      'Kick C1 (36), Rim C#1 (37), Snare D1 (38), Clap D#1 (39), Closed hat F#1 (42), Open hat A#1 (46), Crash C#2 (49), Ride D#2 (51).',
      'Percussion: Tambourine F#2 (54), Conga D#3 (63), Maracas A#3 (70), Shaker A#4 (82).'
    ].join('\r\n'));
  });

  it('writes the tempo as its shortest decimal and the length in minutes and seconds', () => {
    const cases = [
      [32, 129, false, '129 BPM | 32 bars | 0:59'],
      [92, 123, false, '123 BPM | 92 bars | 2:59'],
      [40, 140, true, '140 BPM (half-time feel) | 40 bars | 1:08'],
      [64, 128.5, false, '128.5 BPM | 64 bars | 1:59'],
      [8, 127.99, false, '127.99 BPM | 8 bars | 0:15'],
      [60, 60, false, '60 BPM | 60 bars | 4:00']
    ];
    for (const [bars, bpm, halfTime, tail] of cases) {
      const lines = readme(handSong({ bars, bpm, halfTime })).split('\r\n');
      assert.equal(lines[1], `Trap | A minor | ${tail}`);
      assert.equal(lines.find((l) => l.startsWith('2. ')), `2. Set the tempo to ${bpm} BPM.`);
    }
  });

  it('lists pre-chorus and bridge chords only when the song has those sections', () => {
    const loop = [{ type: 'chorus', start: 0, bars: 8, n: 1 }];
    const withBridge = handSong().sections.concat({ type: 'bridge', start: 40, bars: 8, n: 1 });
    const cases = [
      [loop, []],
      [handSong().sections, ['Pre-chorus:    Dm - E7 - Dm - E7']],
      [withBridge, ['Pre-chorus:    Dm - E7 - Dm - E7', 'Bridge chords: C - G - Dm - Am']]
    ];
    for (const [sections, extra] of cases) {
      const lines = readme(handSong({ sections })).split('\r\n');
      assert.deepEqual(lines.slice(4, lines.indexOf('TRACKS') - 1),
        ['Verse chords:  Am - F - C - G', 'Chorus chords: F - G - Am - Am', ...extra]);
    }
  });

  it('points to the user\'s own drum pads when a layout was applied', () => {
    const drumLayouts = ['Drums: Kick on pad 1, snare on pad 2', 'Kick: Kick on pad 1, snare on pad 2'];
    const lines = readme(handSong({ drumLayouts })).split('\r\n');
    assert.equal(lines.at(-7),
      'GENERAL MIDI DRUM NOTES (channel 10; your drum parts use your own pads instead, see YOUR DRUM PADS below)');
    assert.deepEqual(lines.slice(-4), ['', 'YOUR DRUM PADS', ...drumLayouts]);
    assert.equal(readme(handSong({ drumLayouts: [] })), readme(handSong()));
  });
});

describe('midiPack', () => {
  it('packs the full song, each part and the read-me, each readable by outside readers', () => {
    const song = handSong();
    const pack = midiPack(song);
    assert.equal(pack.base, 'Midnight Highway');
    assert.deepEqual(unzipCheck(pack.zip), [
      'Midnight Highway - Full Song.mid',
      'Midnight Highway - Drums.mid',
      'Midnight Highway - Bass 808.mid',
      'Midnight Highway - Chords.mid',
      'Midnight Highway - Melody hook.mid',
      'READ ME - How to use.txt'
    ]);
    const entries = readWithZipfile(pack.zip);
    assert.deepEqual(entries[0].data, Buffer.from(toMidi(song)));
    assert.equal(entries.at(-1).data.toString('utf8'), readme(song));
    assert.notDeepEqual([...entries.at(-1).data.subarray(0, 3)], [0xEF, 0xBB, 0xBF]);
    const files = readWithMido(entries.slice(1, -1).map((e) => e.data));
    files.forEach((file, i) => {
      const p = song.parts[i];
      assert.equal(file.tracks.length, 2);
      assert.deepEqual(notePairs(file.tracks[1]).map((x) => x[3]), p.notes.map((x) => x.t), p.id);
    });
  });

  it('numbers a repeated file name so no entry overwrites another on unpacking', () => {
    const song = handSong({
      parts: [
        part('keys', 'keys', 'Keys (comping)', 3, [{ t: 0, d: 480, n: 60, v: 80 }]),
        part('keys2', 'keys', 'Keys (comping)', 4, [{ t: 480, d: 480, n: 64, v: 80 }]),
        part('keys3', 'keys', 'keys comping', 5, [{ t: 960, d: 480, n: 67, v: 80 }]),
        part('full', 'pad', 'Full Song', 6)
      ]
    });
    const names = unzipCheck(midiPack(song).zip);
    assert.deepEqual(names, [
      'Midnight Highway - Full Song.mid',
      'Midnight Highway - Keys comping.mid',
      'Midnight Highway - Keys comping 2.mid',
      'Midnight Highway - keys comping 3.mid',
      'Midnight Highway - Full Song 2.mid',
      'READ ME - How to use.txt'
    ]);
    const files = readWithMido(readWithZipfile(midiPack(song).zip).slice(1, 4).map((e) => e.data));
    assert.deepEqual(files.map((f) => notePairs(f.tracks[1])[0][3]), [0, 480, 960]);
  });

  it('packs songs of every style into archives unzip tests clean', () => {
    const tracks = ['drums', 'bass', 'chords', 'keys', 'pad', 'melody', 'counter', 'arp']
      .map((role) => ({ id: role, role }));
    for (const genre of Object.keys(GENRES)) {
      const song = generate({ genre, key: 5, tracks });
      const names = unzipCheck(midiPack(song).zip);
      assert.equal(names.length, song.parts.length + 2, genre);
      assert.equal(new Set(names).size, names.length, genre);
    }
  });
});
