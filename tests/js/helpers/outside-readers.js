'use strict';
// Hands files the engine writes to programs that are not ours: Python's mido
// and midicsv for MIDI files, unzip and Python's zipfile for ZIP packs. A file
// passes only when these readers take it as it is.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');

// Debian's python3, which sees the python3-mido package.
const PYTHON = '/usr/bin/python3';
// A full producer song dumps several megabytes of events; the default 1 MB
// output buffer would cut the readers off.
const MAX_OUTPUT = 256 * 1024 * 1024;

function withFiles(files, fn) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'cadenzium-'));
  try {
    const paths = files.map((bytes, i) => {
      const p = path.join(dir, `f${i}`);
      fs.writeFileSync(p, bytes);
      return p;
    });
    return fn(paths, dir);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const MIDO_DUMP = `
import json, sys, mido
out = []
for p in sys.argv[1:]:
    f = mido.MidiFile(p, clip=False)
    tracks = []
    for t in f.tracks:
        tick, events = 0, []
        for m in t:
            tick += m.time
            d = m.dict()
            d['tick'] = tick
            events.append(d)
        tracks.append(events)
    out.append({'type': f.type, 'ticksPerBeat': f.ticks_per_beat, 'tracks': tracks})
print(json.dumps(out))
`;

// Every file as mido reads it (strictly: no clipping of bad data bytes);
// each event carries mido's own fields plus its absolute `tick`.
function readWithMido(files) {
  return withFiles(files, (paths) =>
    JSON.parse(execFileSync(PYTHON, ['-c', MIDO_DUMP, ...paths], { encoding: 'utf8', maxBuffer: MAX_OUTPUT })));
}

// midicsv's records of one file, each split into its fields; throws when
// midicsv fails or complains.
function readWithMidicsv(bytes) {
  return withFiles([bytes], ([p]) => {
    const run = spawnSync('midicsv', [p], { encoding: 'utf8', maxBuffer: MAX_OUTPUT });
    if (run.status !== 0 || run.stderr) throw new Error(`midicsv: ${run.stderr}`);
    return run.stdout.trim().split('\n').map((line) => line.split(', '));
  });
}

// Note pairs as a reader saw them: [channel, note, velocity, on tick, off tick].
function notePairs(events) {
  const open = new Map();
  const pairs = [];
  for (const e of events) {
    const key = `${e.channel}/${e.note}`;
    if (e.type === 'note_on' && e.velocity > 0) {
      const list = open.get(key) || [];
      const pair = [e.channel, e.note, e.velocity, e.tick, null];
      list.push(pair);
      pairs.push(pair);
      open.set(key, list);
    } else if (e.type === 'note_off' || e.type === 'note_on') {
      const list = open.get(key);
      if (!list || list.length === 0) throw new Error(`note-off without a note-on: ${key} at ${e.tick}`);
      list.shift()[4] = e.tick;
    }
  }
  return pairs;
}

// `unzip -t` must pass; gives unzip's listing of names, in archive order.
function unzipCheck(bytes) {
  return withFiles([bytes], ([p]) => {
    execFileSync('unzip', ['-tq', p], { encoding: 'utf8' });
    return execFileSync('unzip', ['-Z1', p], { encoding: 'utf8' }).split('\n').filter(Boolean);
  });
}

const ZIP_DUMP = `
import json, sys, zipfile, base64
with zipfile.ZipFile(sys.argv[1]) as z:
    print(json.dumps([{'name': i.filename, 'flags': i.flag_bits, 'method': i.compress_type,
                       'date': list(i.date_time), 'crc': i.CRC,
                       'data': base64.b64encode(z.read(i)).decode()} for i in z.infolist()]))
`;

// Every entry as Python's zipfile reads it (it checks each CRC on reading).
function readWithZipfile(bytes) {
  return withFiles([bytes], ([p]) =>
    JSON.parse(execFileSync(PYTHON, ['-c', ZIP_DUMP, p], { encoding: 'utf8' }))
      .map((e) => ({ ...e, data: Buffer.from(e.data, 'base64') })));
}

module.exports = { readWithMido, readWithMidicsv, notePairs, unzipCheck, readWithZipfile };
