'use strict';
// Synthetic Maschine kit files, built from the byte structures the kit reader
// recognises (class namings, sound records, slot marks, sample paths) and wrapped
// in the containers a kit arrives in. No real kit file is used; the compressed
// bomb is made in memory when a test asks for it.
const zlib = require('node:zlib');

const PREFIX = 'NI::MASCHINE::DATA::';
const SLOT_MARK = [0x00, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00];

// The class numbers every synthetic group names in its header; the last two are
// effects, which a pad's sound never comes from.
const CLASS_NUMBERS = Object.freeze({
  Sampler: 5, AudioModule: 6, Kick: 7, Snare: 8, Hihat: 9, Tom: 10, Perc: 11,
  Cymbal: 12, BassSynth: 13, PluginHost: 14, EQ: 20, Compressor: 21
});

// Joins numbers, strings (as UTF-8), arrays and byte arrays, nested to any depth.
function bytes(...parts) {
  const out = [];
  const add = (part) => {
    if (typeof part === 'number') out.push(part);
    else if (typeof part === 'string') out.push(...Buffer.from(part, 'utf8'));
    else for (const item of part) add(item);
  };
  add(parts);
  return Uint8Array.from(out);
}

// An integer: a count byte and the value bytes, least significant first; width
// defaults to the fewest bytes (zero is the single byte 00).
function int(value, width) {
  const out = [];
  for (let v = value; v > 0; v = Math.floor(v / 256)) out.push(v % 256);
  while (width !== undefined && out.length < width) out.push(0);
  return [out.length, ...out];
}

// A string: 01, its length in bytes, and its UTF-8 bytes.
function str(text) {
  const body = Buffer.from(text, 'utf8');
  return [1, body.length, ...body];
}

// A full class naming in the one-byte shape 01 N 01 L, or 02 N0 N1 01 L when wide.
function naming(number, className, wide = number > 255) {
  const text = Buffer.from(PREFIX + className, 'latin1');
  const head = wide ? [2, number % 256, Math.floor(number / 256)] : [1, number];
  return bytes(head, 1, text.length, text);
}

// A sound record: six zero bytes, object numbers n and n + 1 (the pad-1 shape puts
// 01 01 00 before n and 00 00 after it), 00 and the sound's name.
function soundRecord(name, object, first = false) {
  return bytes(
    [0, 0, 0, 0, 0, 0],
    first ? [1, 1, 0] : [], int(object),
    first ? [0, 0] : [], int(object + 1),
    0, str(name)
  );
}

// A slot mark followed by the given integers.
function slot(...classNumbers) {
  return bytes(SLOT_MARK, classNumbers.map((n) => int(n)));
}

// What follows a pad's name: an optional effect slot, the slot of its engine, and
// its sample's path, between filler bytes.
function padContent({ engine, effect, sample }) {
  return bytes(
    0x11, 0x22, 0x33,
    effect ? slot(CLASS_NUMBERS[effect]) : [],
    engine ? slot(CLASS_NUMBERS[engine]) : [],
    0x44, 0x55,
    sample ? str(sample) : [],
    0x06
  );
}

// Group data: a header that names every class, one record per pad (the first in
// the pad-1 shape) with its content, the group's own name, and the group's
// settings after it.
function groupData(pads, groupName = 'Group 1') {
  return bytes(
    'GRP',
    Object.entries(CLASS_NUMBERS).map(([className, number]) => naming(number, className)),
    pads.map((pad, i) => [soundRecord(pad.name, 100 + 2 * i, i === 0), padContent(pad)]),
    soundRecord(groupName, 200),
    Array.from({ length: 100 }, (_, i) => [0x07, i + 1, 0x20])
  );
}

// Sixteen pads of a full kit, with the kind each should read as: by engine, by
// sample folder or by name.
const FULL_KIT = Object.freeze([
  { name: 'Kick 1', engine: 'Sampler', sample: 'Drums/Kick/Kick 1.wav', role: 'kick' },
  { name: 'Crack', engine: 'Sampler', sample: 'Drums/Snare/Crack.wav', role: 'snare' },
  { name: 'Tick', engine: 'Sampler', sample: 'Drums/Hihat/Tick 01.wav', role: 'hat' },
  { name: 'Open HH', engine: 'Sampler', sample: 'Drums/Hihat/Open HH 02.wav', role: 'open' },
  { name: 'Clap', engine: 'Sampler', sample: 'Drums/Clap/Clap 1.WAV', role: 'clap' },
  { name: 'Thump', engine: 'Kick', role: 'kick' },
  { name: 'Crash', engine: 'Cymbal', effect: 'EQ', role: 'crash' },
  { name: 'Ride', engine: 'Cymbal', role: 'ride' },
  { name: 'Conga', engine: 'Perc', role: 'perc' },
  { name: 'Shaker', engine: 'Perc', effect: 'Compressor', role: 'shaker' },
  { name: 'Tom Lo', engine: 'Tom', role: 'tom' },
  { name: 'Knock', engine: 'Sampler', sample: 'Drums/Rim/Knock.aiff', role: 'rim' },
  { name: 'Reverse Crash', engine: 'Cymbal', role: 'other' },
  { name: 'Bass Line', engine: 'BassSynth', role: 'other' },
  { name: 'Loop 120bpm', engine: 'AudioModule', role: 'loop' },
  { name: 'Empty', role: 'other' }
]);

const PRESET_TRAILER = bytes('List', new Array(300).fill(0x2a));

// Bytes around the group's stream, as a preset file's header and trailer; none of
// them starts a stream or names a class. Node's gzip inflater drops the output of
// the write that meets non-zero bytes after a gzip stream (it reads them as a
// broken second member), so Node tests put a gzip stream last (trailer []); the
// browser's stream keeps it, as the headless browser tests show.
function presetAround(inner, trailer = PRESET_TRAILER) {
  return bytes('VST3', [0x01, 0x00, 0x00, 0x00], 'Comp', [0x30, 0x30, 0x01], inner, trailer);
}

function zlibStream(inner) {
  return new Uint8Array(zlib.deflateSync(inner));
}

function gzipStream(inner) {
  return new Uint8Array(zlib.gzipSync(inner));
}

// A zlib stream of `size` zero bytes (a multiple of 64 KiB) about a thousandth of
// that size: one compressed block of 64 KiB of zeros that ends on a full flush,
// so it leans on nothing before it, repeated; then an empty final block and the
// Adler-32 of the zeros.
function zlibBomb(size) {
  const block = zlib.deflateRawSync(Buffer.alloc(65536), { level: 9, finishFlush: zlib.constants.Z_FULL_FLUSH });
  const count = size / 65536;
  const body = Buffer.alloc(block.length * count);
  for (let i = 0; i < count; i++) block.copy(body, i * block.length);
  const adler = Buffer.alloc(4);
  adler.writeUInt32BE(((size % 65521) * 65536 + 1) >>> 0);
  return new Uint8Array(Buffer.concat([Buffer.from([0x78, 0x9c]), body, Buffer.from([0x03, 0x00]), adler]));
}

// Bytes that do not compress, the same on every run (a 32-bit linear congruential
// sequence).
function noise(size, seed = 1) {
  const out = new Uint8Array(size);
  let x = seed >>> 0;
  for (let i = 0; i < size; i++) {
    x = (Math.imul(x, 1664525) + 1013904223) >>> 0;
    out[i] = x >>> 24;
  }
  return out;
}

module.exports = {
  PREFIX, SLOT_MARK, CLASS_NUMBERS, FULL_KIT,
  bytes, int, str, naming, soundRecord, slot, padContent, groupData,
  presetAround, zlibStream, gzipStream, zlibBomb, noise
};
