var CZDrumMap = (function () {
  'use strict';

  // Kinds of drum sound a pad can hold. The first eleven are drums; a loop or an
  // "other" pad never receives a hit.
  var ROLES = Object.freeze(['kick', 'snare', 'clap', 'rim', 'hat', 'open', 'crash', 'ride', 'tom', 'shaker', 'perc', 'loop', 'other']);
  var DRUM_ROLES = Object.freeze(ROLES.slice(0, 11));

  var LABEL = Object.freeze({
    kick: 'kick', snare: 'snare', clap: 'clap', rim: 'rim', hat: 'closed hat', open: 'open hat',
    crash: 'crash', ride: 'ride', tom: 'tom', shaker: 'shaker', perc: 'perc', loop: 'loop', other: 'other'
  });

  // Where a hit goes when the kit has no pad of its own kind: the kinds tried in turn.
  var FALLBACK = deepFreeze({
    kick: ['kick'],
    snare: ['snare', 'clap'],
    clap: ['clap', 'snare'],
    rim: ['rim', 'snare', 'clap'],
    hat: ['hat', 'open'],
    open: ['open', 'hat'],
    crash: ['crash', 'open', 'ride'],
    ride: ['ride', 'hat'],
    tom: ['tom', 'perc'],
    shaker: ['shaker', 'perc'],
    perc: ['perc', 'shaker']
  });

  var SUMMARY_ROLES = Object.freeze(['kick', 'snare', 'clap', 'rim', 'hat', 'open', 'crash', 'ride', 'perc', 'shaker', 'tom']);
  // Toms are left out of what is reported missing: songs never play them.
  var USED_ROLES = Object.freeze(['kick', 'snare', 'clap', 'rim', 'hat', 'open', 'crash', 'ride', 'perc', 'shaker']);

  var MAX_PADS = 16;
  var PAD1 = 36;

  // General MIDI drum note -> the kind of sound it asks for. A few perc notes ask for
  // the kit's second perc pad so congas and bongos don't all land on one sound.
  // Integer keys walk in ascending note order.
  var GM = deepFreeze((function () {
    var table = {};
    var firstPad = {
      kick: [35, 36], rim: [37], snare: [38, 40], clap: [39], hat: [42, 44], open: [46],
      crash: [49, 52, 55, 57], ride: [51, 53, 59], tom: [41, 43, 45, 47, 48, 50],
      shaker: [54, 69, 70, 82], perc: [56, 60, 62, 63, 75, 76]
    };
    Object.keys(firstPad).forEach(function (role) {
      firstPad[role].forEach(function (n) { table[n] = { role: role, second: false }; });
    });
    [61, 64, 77].forEach(function (n) { table[n] = { role: 'perc', second: true }; });
    return table;
  })());
  var GM_NOTES = Object.freeze(Object.keys(GM));

  var LEARN_STEPS = deepFreeze([
    { role: 'kick', prompt: 'Hit your kick pad' },
    { role: 'snare', prompt: 'Hit your snare pad' },
    { role: 'clap', prompt: 'Hit your clap pad' },
    { role: 'hat', prompt: 'Hit your closed hat pad' },
    { role: 'open', prompt: 'Hit your open hat pad' },
    { role: 'crash', prompt: 'Hit your crash pad' },
    { role: 'perc', prompt: 'Hit a percussion pad (shaker, conga or any perc)' }
  ]);

  var NO_READ = "Couldn't read the pads in this kit. Use Learn my drum pads instead.";
  var HINT = "Maschine kits put sounds on their own pads. Pick Read my Maschine kit or Learn my drum pads so hats don't play as snares.";
  var STANDARD_WARN = 'Using the standard Maschine pad layout; Read my kit or Learn my pads if it sounds off.';
  var NOTHING_LEARNED = 'No pads were learned. Hit a pad when Cadenzium asks for it.';

  var NAME_MAX = 120;
  var PAD_NAME_MAX = 80;
  var PATH_MAX = 300;
  var SHARP_NAMES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];

  function deepFreeze(value) {
    Object.keys(value).forEach(function (k) {
      if (value[k] && typeof value[k] === 'object') deepFreeze(value[k]);
    });
    return Object.freeze(value);
  }

  // Saved layouts come from local storage and projects: only their own entries count,
  // so a kind such as "constructor" never finds Object.prototype's members.
  function own(record, key) {
    return isRecord(record) && Object.prototype.hasOwnProperty.call(record, key) ? record[key] : undefined;
  }

  function isRecord(v) {
    return v !== null && typeof v === 'object' && !Array.isArray(v);
  }

  function isMidiNote(v) {
    return Number.isInteger(v) && v >= 0 && v <= 127;
  }

  function isOneOf(list, v) {
    return typeof v === 'string' && list.indexOf(v) >= 0;
  }

  // Text of a stored value; anything but a string, number or boolean reads as empty
  // (a stored object could carry a "toString" that is not a function).
  function asText(v) {
    if (typeof v === 'string') return v;
    if (typeof v === 'number' || typeof v === 'boolean') return String(v);
    return '';
  }

  // Cuts by characters, never between the two halves of a surrogate pair.
  function cut(text, max) {
    if (text.length <= max) return text;
    return Array.from(text).slice(0, max).join('');
  }

  function padNote(pad) {
    return PAD1 + pad - 1;
  }

  function noteName(n) {
    return SHARP_NAMES[((n % 12) + 12) % 12] + (Math.floor(n / 12) - 2);
  }

  function padsOf(roleNotes, role) {
    var list = own(roleNotes, role);
    return Array.isArray(list) && list.length > 0 ? list : null;
  }

  function resolve(roleNotes, role, second) {
    var tries = FALLBACK[role];
    for (var i = 0; i < tries.length; i++) {
      var pads = padsOf(roleNotes, tries[i]);
      if (!pads) continue;
      var useSecond = tries[i] === role && second && pads.length > 1;
      return { note: useSecond ? pads[1] : pads[0], as: tries[i] };
    }
    return null;
  }

  function build(roleNotes) {
    var map = {};
    var used = {};
    DRUM_ROLES.forEach(function (role) { used[role] = null; });
    GM_NOTES.forEach(function (key) {
      var ask = GM[key];
      var hit = resolve(roleNotes, ask.role, ask.second);
      map[key] = hit ? hit.note : null;
      if (!ask.second) used[ask.role] = hit;
    });
    var missing = USED_ROLES.filter(function (role) { return used[role] === null; });
    return { map: map, used: used, missing: missing };
  }

  function standard() {
    var built = build({ kick: [36], snare: [37], hat: [38], open: [39], clap: [41] });
    return withText({
      ok: true, mode: 'standard', name: 'Standard Maschine pads',
      map: built.map, missing: built.missing, used: built.used
    });
  }

  function withText(lay) {
    lay.text = describe(lay);
    return lay;
  }

  function joinWithAnd(items, separator, lastSeparator) {
    if (items.length < 2) return items.join('');
    return items.slice(0, -1).join(separator) + lastSeparator + items[items.length - 1];
  }

  function lacking(roleNotes) {
    var has = function (role) { return padsOf(roleNotes, role) !== null; };
    var lack = [];
    if (!has('kick')) lack.push('kick pad');
    if (!has('snare') && !has('clap')) lack.push('snare or clap pad');
    if (!has('hat') && !has('open')) lack.push('hi-hat pad');
    if (lack.length === 0) return '';
    return 'This kit has no ' + joinWithAnd(lack, ', no ', ' and no ') + '. Use Learn my drum pads, or pick another kit.';
  }

  function fromPads(name, pads) {
    var given = (Array.isArray(pads) ? pads : []).filter(isRecord);
    var roleNotes = {};
    given.forEach(function (pad) {
      if (!isOneOf(DRUM_ROLES, pad.role)) return;
      if (!roleNotes[pad.role]) roleNotes[pad.role] = [];
      roleNotes[pad.role].push(padNote(pad.pad));
    });
    var lack = lacking(roleNotes);
    if (lack) return { ok: false, error: lack };
    var built = build(roleNotes);
    return withText({
      ok: true, mode: 'maschine', name: cut(asText(name), NAME_MAX) || 'your kit',
      map: built.map, missing: built.missing, used: built.used,
      pads: given.map(function (pad) {
        return { pad: pad.pad, name: cut(asText(pad.name), PAD_NAME_MAX), role: pad.role };
      })
    });
  }

  function learnedNotes(learned) {
    var kept = {};
    LEARN_STEPS.forEach(function (step) {
      var note = own(learned, step.role);
      if (isMidiNote(note)) kept[step.role] = note;
    });
    return kept;
  }

  function fromLearned(name, learned) {
    var kept = learnedNotes(learned);
    var roles = Object.keys(kept);
    if (roles.length === 0) return { ok: false, error: NOTHING_LEARNED };
    var roleNotes = {};
    roles.forEach(function (role) { roleNotes[role] = [kept[role]]; });
    var built = build(roleNotes);
    return withText({
      ok: true, mode: 'learned', name: cut(asText(name), NAME_MAX) || 'my pads',
      map: built.map, missing: built.missing, used: built.used, learned: kept
    });
  }

  function sharedNotes(learned) {
    var labelsByNote = new Map();
    LEARN_STEPS.forEach(function (step) {
      var note = own(learned, step.role);
      if (!Number.isInteger(note)) return;
      if (!labelsByNote.has(note)) labelsByNote.set(note, []);
      labelsByNote.get(note).push(LABEL[step.role]);
    });
    var clashes = Array.from(labelsByNote.keys())
      .filter(function (note) { return labelsByNote.get(note).length > 1; })
      .sort(function (a, b) { return a - b; })
      .map(function (note) {
        var labels = labelsByNote.get(note);
        return joinWithAnd(labels, ', ', ' and ') + ' are ' + (labels.length === 2 ? 'both' : 'all') +
          ' on ' + noteName(note) + ' (' + note + ')';
      });
    if (clashes.length === 0) return '';
    var text = clashes.join('; ');
    return text.charAt(0).toUpperCase() + text.slice(1) + ". If that's not what you meant, Cancel and learn them again.";
  }

  // Which pad each kind plays, worked out again from a map alone (a stored layout
  // that kept no table of its own).
  function rolesFromMap(map) {
    var roleNotes = {};
    GM_NOTES.forEach(function (key) {
      var ask = GM[key];
      var note = own(map, key);
      if (ask.second || !Number.isInteger(note) || roleNotes[ask.role]) return;
      roleNotes[ask.role] = [note];
    });
    return build(roleNotes).used;
  }

  function describe(lay, used) {
    var table = used !== undefined ? used : isRecord(lay.used) ? lay.used : rolesFromMap(lay.map);
    var learned = lay.mode === 'learned';
    var place = function (note) {
      return learned ? noteName(note) + ' (' + note + ')' : 'pad ' + (note - PAD1 + 1);
    };
    var parts = [];
    SUMMARY_ROLES.forEach(function (role) {
      var hit = own(table, role);
      if (!isRecord(hit)) return;
      if (hit.as === role) parts.push(LABEL[role] + ' ' + place(hit.note));
      else if (role !== 'tom') parts.push(LABEL[role] + ' on the ' + LABEL[hit.as] + ' ' + (learned ? 'pad' : place(hit.note)));
    });
    if (lay.mode === 'standard') return STANDARD_WARN + ' (' + parts.join(', ') + '. Percussion is left out.)';
    var name = asText(lay.name);
    var head = learned
      ? 'Drums mapped to the pads you hit' + (name ? ' (' + name + ')' : '')
      : 'Drums mapped to your Maschine kit "' + name + '"';
    var text = head + ': ' + parts.join(', ') + '.';
    var missing = Array.isArray(lay.missing) ? lay.missing.filter(function (role) { return isOneOf(USED_ROLES, role); }) : [];
    if (missing.length > 0) {
      text += ' No pad for ' + missing.map(function (role) { return LABEL[role]; }).join(', ') + ', so those hits are left out.';
    }
    return text;
  }

  function cleanMap(stored) {
    var map = {};
    var any = false;
    GM_NOTES.forEach(function (key) {
      var note = own(stored, key);
      map[key] = isMidiNote(note) ? note : null;
      if (map[key] !== null) any = true;
    });
    return any ? map : null;
  }

  function cleanPad(stored) {
    var pad = own(stored, 'pad');
    var number = typeof pad === 'number' ? pad | 0 : 0;
    var role = own(stored, 'role');
    return {
      pad: Math.min(MAX_PADS, Math.max(1, number)),
      name: cut(asText(own(stored, 'name')), PAD_NAME_MAX),
      role: isOneOf(ROLES, role) ? role : 'other'
    };
  }

  function cleanUsed(stored) {
    var used = {};
    DRUM_ROLES.forEach(function (role) {
      var hit = own(stored, role);
      var note = own(hit, 'note');
      var as = own(hit, 'as');
      if (isMidiNote(note) && isOneOf(DRUM_ROLES, as)) used[role] = { note: note, as: as };
    });
    return used;
  }

  // A layout read back from local storage or a project is not trusted: every field is
  // checked or dropped, and the summary is written afresh.
  function clean(lay) {
    var mode = own(lay, 'mode');
    if (mode !== 'maschine' && mode !== 'learned') return null;
    var map = cleanMap(own(lay, 'map'));
    if (!map) return null;
    var missing = own(lay, 'missing');
    var out = {
      mode: mode,
      name: cut(asText(own(lay, 'name')), NAME_MAX),
      map: map,
      missing: Array.isArray(missing) ? missing.filter(function (role) { return isOneOf(USED_ROLES, role); }) : []
    };
    var pads = own(lay, 'pads');
    if (mode === 'maschine' && Array.isArray(pads)) out.pads = pads.slice(0, MAX_PADS).map(cleanPad);
    var learned = own(lay, 'learned');
    if (mode === 'learned' && isRecord(learned)) out.learned = learnedNotes(learned);
    var used = own(lay, 'used');
    if (isRecord(used)) out.used = cleanUsed(used);
    if (own(lay, 'auto')) out.auto = true;
    ['presetPath', 'source'].forEach(function (field) {
      var value = own(lay, field);
      if (typeof value === 'string') out[field] = cut(value, PATH_MAX);
    });
    return withText(out);
  }

  function effective(kit) {
    if (own(kit, 'mode') === 'standard') return standard();
    return clean(kit);
  }

  function mapNotes(notes, lay) {
    var out = [];
    var byKey = new Map();
    notes.forEach(function (note) {
      var pad = own(lay.map, String(note.n));
      if (pad === null || pad === undefined) return;
      var key = note.t + ':' + pad;
      var first = byKey.get(key);
      if (!first) {
        var copy = Object.assign({}, note, { n: pad });
        byKey.set(key, copy);
        out.push(copy);
      } else if (note.v > first.v) {
        first.v = note.v;
        first.d = Math.max(first.d, note.d);
      }
    });
    return out;
  }

  function applyToSong(song, layoutFor) {
    if (!song || !Array.isArray(song.parts)) return song;
    var lines = [];
    var parts = song.parts.map(function (part) {
      if (part.ch !== 9) return part;
      var lay = layoutFor(part);
      if (!lay || !lay.map) return part;
      lines.push(part.name + ': ' + (typeof lay.text === 'string' && lay.text ? lay.text : describe(lay)));
      return Object.assign({}, part, { notes: mapNotes(part.notes, lay) });
    });
    // The very same object tells the caller that drums stay General MIDI.
    if (lines.length === 0) return song;
    var drumLayouts = lines.filter(function (line, i) { return lines.indexOf(line) === i; });
    return Object.assign({}, song, { parts: parts, drumLayouts: drumLayouts });
  }

  // ---------------------------------------------------------------------------
  // Maschine kit files: the 16 pads of a group read from the bytes of a ".mxgrp"
  // or ".vstpreset" file. The format is undocumented, so the reader recognises a
  // few byte patterns and never parses the whole file. A kit file is outside data:
  // every read is checked against the end of the data (a typed array answers
  // undefined there instead of failing), no length or offset read from the file is
  // trusted, and names come back as plain text.

  var ENGINE_PREFIX = 'NI::MASCHINE::DATA::';
  // Classes that make a pad's sound; every other class (an equaliser, a
  // compressor...) is an effect.
  var ENGINES = Object.freeze(['Sampler', 'AudioModule', 'Kick', 'Snare', 'Hihat', 'Tom', 'Perc', 'Cymbal', 'BassSynth', 'PluginHost']);
  var SLOT_MARK = Object.freeze([0x00, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00]);
  var SOUND_WINDOW = 65536;
  var MAX_STREAMS = 64;
  var INFLATE_BUDGET = 33554432;

  var MIN_GROUP_BYTES = 64;
  var SOUND_NAME_MAX = 128;
  var CLASS_NAME_MAX = 80;
  var INTS_AFTER_MARK = 6;
  var SAMPLE_PATH_MAX = 255;
  var RECORD_ZEROS = 6;
  // Records after a group's 16 sounds: one is the group's own name; this many mean a
  // second group follows, and nothing past them changes the answer.
  var SECOND_GROUP = 15;
  // The file's own streams, and the streams inside those.
  var COMPRESSION_LEVELS = 2;
  var ZLIB_SECOND_BYTES = Object.freeze([0x01, 0x5e, 0x9c, 0xda]);
  var INFLATE_FORMATS = Object.freeze({ zlib: 'deflate', gzip: 'gzip' });
  // Writes into the browser's decompression stream. The stream inflates each write
  // whole before anything can be read, so one write of a whole file would let a
  // small bomb inflate gigabytes before the count could stop it; a slice inflates
  // to at most about 528 KB (deflate's limit is 1032:1).
  var INFLATE_SLICE = 512;
  var SAMPLE_EXTENSIONS = Object.freeze(['wav', 'aif', 'aiff', 'flac', 'ogg', 'mp3']);
  var TWO_GROUPS = ' This file has more than one group; Cadenzium read the first one.';

  var PREFIX_BYTES = Object.freeze(ENGINE_PREFIX.split('').map(function (c) { return c.charCodeAt(0); }));
  var PAD1_OPENING = Object.freeze([0x01, 0x01, 0x00]);
  var PAD1_BETWEEN = Object.freeze([0x00, 0x00]);
  // A byte order mark at the start of a name is part of the name.
  var UTF8 = new TextDecoder('utf-8', { ignoreBOM: true });

  function matchesAt(bytes, pattern, at) {
    if (at < 0 || at + pattern.length > bytes.length) return false;
    for (var k = 0; k < pattern.length; k++) {
      if (bytes[at + k] !== pattern[k]) return false;
    }
    return true;
  }

  // The first occurrence of pattern lying wholly inside [from, end), or -1.
  function find(bytes, pattern, from, end) {
    var last = Math.min(end, bytes.length) - pattern.length;
    for (var i = Math.max(0, from); i <= last; i++) {
      if (bytes[i] === pattern[0] && matchesAt(bytes, pattern, i)) return i;
    }
    return -1;
  }

  function hasPrefix(bytes) {
    return find(bytes, PREFIX_BYTES, 0, bytes.length) >= 0;
  }

  // An integer: a count byte of 0 to 4 and that many value bytes, least significant
  // first; null when there is none at `at`.
  function readInt(bytes, at) {
    if (at < 0 || at >= bytes.length) return null;
    var width = bytes[at];
    if (width > 4 || at + 1 + width > bytes.length) return null;
    var value = 0;
    for (var k = width; k >= 1; k--) value = value * 256 + bytes[at + k];
    return { value: value, width: width, end: at + 1 + width };
  }

  // A string: 01 L and L printable bytes, 1 <= L <= max; null when there is none.
  function readString(bytes, at, max) {
    if (!matchesAt(bytes, [0x01], at) || at + 2 > bytes.length) return null;
    var length = bytes[at + 1];
    var start = at + 2;
    var end = start + length;
    if (length < 1 || length > max || end > bytes.length) return null;
    for (var i = start; i < end; i++) {
      if (bytes[i] < 0x20 || bytes[i] === 0x7f) return null;
    }
    return { text: UTF8.decode(bytes.subarray(start, end)), end: end };
  }

  function isClassNameByte(b) {
    return (b >= 0x30 && b <= 0x39) || (b >= 0x41 && b <= 0x5a) || (b >= 0x61 && b <= 0x7a) || b === 0x5f;
  }

  function isAsciiAlnum(b) {
    return (b >= 0x30 && b <= 0x39) || (b >= 0x41 && b <= 0x5a) || (b >= 0x61 && b <= 0x7a);
  }

  // The class number in front of a full naming of `length` bytes at `at`: the shape
  // 01 N 01 L first, then 02 N0 N1 01 L; null for any other shape.
  function namingNumber(bytes, at, length) {
    if (!matchesAt(bytes, [0x01, length], at - 2)) return null;
    if (matchesAt(bytes, [0x01], at - 4)) return bytes[at - 3];
    if (matchesAt(bytes, [0x02], at - 5)) return bytes[at - 4] + 256 * bytes[at - 3];
    return null;
  }

  // Class number -> class name, from every full naming in the data; a later naming
  // of a number replaces an earlier one.
  function classTable(bytes) {
    var table = new Map();
    for (var at = find(bytes, PREFIX_BYTES, 0, bytes.length); at >= 0; at = find(bytes, PREFIX_BYTES, at + 1, bytes.length)) {
      var end = at + PREFIX_BYTES.length;
      while (end < bytes.length && isClassNameByte(bytes[end])) end++;
      var number = namingNumber(bytes, at, end - at);
      if (number !== null) table.set(number, UTF8.decode(bytes.subarray(at + PREFIX_BYTES.length, end)));
    }
    return table;
  }

  // The sound record whose six zero bytes start at `start`, in the pad-1 shape or the
  // plain one, or null.
  function soundRecordAt(bytes, start, first) {
    var at = start + RECORD_ZEROS;
    if (first) {
      if (!matchesAt(bytes, PAD1_OPENING, at)) return null;
      at += PAD1_OPENING.length;
    }
    var object = readInt(bytes, at);
    if (!object || object.width === 0) return null;
    at = object.end;
    if (first) {
      if (!matchesAt(bytes, PAD1_BETWEEN, at)) return null;
      at += PAD1_BETWEEN.length;
    }
    var next = readInt(bytes, at);
    if (!next || next.width === 0 || next.value !== object.value + 1) return null;
    if (!matchesAt(bytes, [0x00], next.end)) return null;
    var name = readString(bytes, next.end + 1, SOUND_NAME_MAX);
    if (!name) return null;
    return { start: start, end: name.end, name: name.text, first: first };
  }

  // Sound records in file order, made one at a time so a reader can stop as soon as
  // it has what it needs. Six zero bytes are a candidate only as the last six of a
  // run of zeros.
  function* soundRecords(bytes) {
    var zeros = 0;
    for (var i = 0; i < bytes.length; i++) {
      if (bytes[i] === 0) {
        zeros++;
        continue;
      }
      if (zeros >= RECORD_ZEROS) {
        var start = i - RECORD_ZEROS;
        var record = soundRecordAt(bytes, start, true) || soundRecordAt(bytes, start, false);
        if (record) yield record;
      }
      zeros = 0;
    }
  }

  // The records from the first pad-1 record on: a group's 16, its name, and enough
  // of what follows to tell a second group.
  function groupRecords(bytes) {
    var taken = [];
    var enough = MAX_PADS + SECOND_GROUP;
    for (var record of soundRecords(bytes)) {
      if (taken.length === 0 && !record.first) continue;
      taken.push(record);
      if (taken.length === enough) break;
    }
    return taken;
  }

  // The class an integer after a slot mark names: a full naming right after it, else
  // the class table's entry for its value (undefined when it names none).
  function classAfter(bytes, integer, classes) {
    var named = readString(bytes, integer.end, CLASS_NAME_MAX);
    if (named && named.text.indexOf(ENGINE_PREFIX) === 0) return named.text.slice(ENGINE_PREFIX.length);
    return classes.get(integer.value);
  }

  // Walks the integers after one slot mark to the first class they name: a sound
  // source is the engine; an effect gives empty text, so the next mark is tried.
  function engineAfterMark(bytes, at, classes) {
    for (var k = 0; k < INTS_AFTER_MARK; k++) {
      var integer = readInt(bytes, at);
      if (!integer) return '';
      at = integer.end;
      if (integer.width === 0) continue;
      var found = classAfter(bytes, integer, classes);
      if (found !== undefined) return ENGINES.indexOf(found) >= 0 ? found : '';
    }
    return '';
  }

  // The sound engine of the pad whose window is [start, end), or empty text.
  function engineIn(bytes, start, end, classes) {
    for (var mark = find(bytes, SLOT_MARK, start, end); mark >= 0; mark = find(bytes, SLOT_MARK, mark + 1, end)) {
      var engine = engineAfterMark(bytes, mark + SLOT_MARK.length, classes);
      if (engine) return engine;
    }
    return '';
  }

  // Where an extension written right after the "." at `dot` ends, or -1. Its bytes
  // may run past the window but not past the data, and a letter or digit right
  // after it makes it part of a longer word.
  function extensionEnd(bytes, dot, extension) {
    var end = dot + 1 + extension.length;
    if (end > bytes.length) return -1;
    for (var k = 0; k < extension.length; k++) {
      var b = bytes[dot + 1 + k];
      var lower = b >= 0x41 && b <= 0x5a ? b + 0x20 : b;
      if (lower !== extension.charCodeAt(k)) return -1;
    }
    return end < bytes.length && isAsciiAlnum(bytes[end]) ? -1 : end;
  }

  // The path that ends at `end` as a string 01 L written inside the window, found by
  // walking back over at most 255 printable bytes; null when there is none.
  function pathEndingAt(bytes, windowStart, end) {
    var lowest = Math.max(windowStart + 2, end - SAMPLE_PATH_MAX);
    for (var s = end - 1; s >= lowest; s--) {
      if (bytes[s - 2] === 0x01 && bytes[s - 1] === end - s) return UTF8.decode(bytes.subarray(s, end));
      if (bytes[s] < 0x20) return null;
    }
    return null;
  }

  // The first sample file named in the window [start, end), or empty text.
  function sampleIn(bytes, start, end) {
    var stop = Math.min(end, bytes.length);
    for (var dot = Math.max(0, start); dot + 4 <= stop; dot++) {
      if (bytes[dot] !== 0x2e) continue;
      for (var k = 0; k < SAMPLE_EXTENSIONS.length; k++) {
        var extEnd = extensionEnd(bytes, dot, SAMPLE_EXTENSIONS[k]);
        var path = extEnd < 0 ? null : pathEndingAt(bytes, start, extEnd);
        if (path !== null) return path;
      }
    }
    return '';
  }

  // A name made ready for word matching: "HiHat" -> "hi hat", "HHOpen" -> "hh open".
  // Digits stay in their word, so "Kick1" is one word.
  function prepareWords(text) {
    return asText(text).replace(/([a-z])(?=[A-Z])/g, '$1 ').replace(/([A-Z])(?=[A-Z][a-z])/g, '$1 ').toLowerCase();
  }

  function isOpen(name) {
    var words = prepareWords(name);
    return /\bopen/.test(words) || /\b(?:ohh?|o\.hh?)\b/.test(words) || words.indexOf('openhh') >= 0;
  }

  // The first row that matches decides. \b bounds words of ASCII letters, digits and
  // the underscore, so "kick_01" and "kick1" are not the word "kick".
  var WORD_LADDER = Object.freeze([
    { role: 'loop', words: /\b(?:loops?|\d{2,3} ?bpm)\b|\[\d+\]/ },
    { role: 'kick', words: /\b(?:kicks?|kik|bd)\b|\bbass ?drum/ },
    { role: 'hat', words: /\b(?:hi(?: |-| -)?hats?|hh|hats?|chh|ohh?|closed)\b/ },
    { role: 'snare', words: /\b(?:snares?|snr|sd)\b/ },
    { role: 'clap', words: /\b(?:claps?|clp)\b/ },
    { role: 'rim', words: /\b(?:rim|side ?stick)/ },
    { role: 'ride', words: /\bride\b/ },
    { role: 'crash', words: /\b(?:cymbals?|cym|china)\b|\b(?:crash|splash)/ },
    { role: 'tom', words: /\btoms?\b|\bfloor ?tom/ },
    { role: 'shaker', words: /\b(?:shakers?|shk|maracas?)\b|\btamb/ },
    { role: 'perc', words: /\b(?:block|castanets?)\b|\b(?:perc|conga|bongo|cowbell|clave|timbale|tabla|guiro|cabasa|triangle|snap|fractal|kettle)/ },
    { role: 'other', words: /\b(?:bass|808|sub|chords?|keys?|pads?|lead|vox|vocals?|fx|stabs?|piano|note)\b|\b(?:synth|guitar)/ }
  ]);

  function fromWords(text) {
    var words = prepareWords(text);
    if (!words.trim()) return '';
    for (var i = 0; i < WORD_LADDER.length; i++) {
      var row = WORD_LADDER[i];
      if (!row.words.test(words)) continue;
      return row.role === 'hat' && isOpen(words) ? 'open' : row.role;
    }
    return '';
  }

  function containsAny(text, pieces) {
    var lower = asText(text).toLowerCase();
    return pieces.some(function (piece) { return lower.indexOf(piece) >= 0; });
  }

  function isShaker(name) {
    return containsAny(name, ['shak', 'maraca', 'tamb']);
  }

  function fromEngine(engine, name) {
    switch (engine) {
      case 'Kick': return 'kick';
      case 'Snare': return containsAny(name, ['clap']) ? 'clap' : 'snare';
      case 'Hihat': return isOpen(name) ? 'open' : 'hat';
      case 'Cymbal': return containsAny(name, ['ride']) ? 'ride' : 'crash';
      case 'Tom': return 'tom';
      case 'Perc': return isShaker(name) ? 'shaker' : 'perc';
      case 'AudioModule': return 'loop';
      case 'BassSynth': return 'other';
      default: return '';
    }
  }

  function samplePieces(sample) {
    return asText(sample).split(/[\/\\]/);
  }

  function fromFolder(sample, name) {
    var folders = samplePieces(sample);
    var fileName = folders.pop();
    var isLoopFolder = folders.some(function (folder) {
      var lower = folder.toLowerCase();
      return lower === 'loop' || /\bloops\b/.test(lower);
    });
    if (isLoopFolder) return 'loop';
    for (var i = folders.length - 1; i >= 0; i--) {
      var kind = fromWords(folders[i]);
      if (!kind) continue;
      if (kind === 'hat' || kind === 'open') return isOpen(name) || isOpen(fileName) ? 'open' : 'hat';
      if (kind === 'crash') return containsAny(name, ['ride']) ? 'ride' : 'crash';
      if (kind === 'perc') return isShaker(name) ? 'shaker' : 'perc';
      return kind;
    }
    return '';
  }

  function classify(pad) {
    var name = asText(own(pad, 'name'));
    var sample = asText(own(pad, 'sample'));
    var kind = fromEngine(own(pad, 'engine'), name) || fromFolder(sample, name) || fromWords(name) || 'other';
    // A reversed cymbal swells into the beat: never the pad a crash hit should take.
    var reversed = containsAny(name + ' ' + samplePieces(sample).pop(), ['revers']);
    return (kind === 'crash' || kind === 'ride') && reversed ? 'other' : kind;
  }

  function groupFailure(reason) {
    return { ok: false, pads: [], error: reason };
  }

  function parseGroup(bytes) {
    if (bytes.length < MIN_GROUP_BYTES) return groupFailure('empty');
    if (!hasPrefix(bytes)) return groupFailure('not a Maschine kit');
    var taken = groupRecords(bytes);
    var rest = taken.length - MAX_PADS;
    if (rest < 0 || (rest >= 2 && rest < SECOND_GROUP)) return groupFailure('not 16 sounds');
    var classes = classTable(bytes);
    var pads = taken.slice(0, MAX_PADS).map(function (record, i) {
      var next = taken[i + 1];
      var end = Math.min(next ? next.start : bytes.length, record.end + SOUND_WINDOW);
      var pad = {
        pad: i + 1,
        name: record.name,
        engine: engineIn(bytes, record.end, end, classes),
        sample: sampleIn(bytes, record.end, end)
      };
      pad.role = classify(pad);
      return pad;
    });
    return { ok: true, pads: pads, groups: rest >= SECOND_GROUP ? 2 : 1 };
  }

  // What one search for a group may spend on inflating, shared by every level.
  function inflateBudget() {
    return { output: INFLATE_BUDGET, attempts: MAX_STREAMS };
  }

  function streamStarts(bytes) {
    var starts = [];
    for (var i = 0; i + 3 <= bytes.length && starts.length < MAX_STREAMS; i++) {
      if (bytes[i] === 0x78 && ZLIB_SECOND_BYTES.indexOf(bytes[i + 1]) >= 0) starts.push({ at: i, kind: 'zlib' });
      else if (matchesAt(bytes, [0x1f, 0x8b, 0x08], i)) starts.push({ at: i, kind: 'gzip' });
    }
    return starts;
  }

  // The group data in bytes itself, in one of its zlib or gzip streams, or in a
  // stream inside such a stream; null when none is found within the budget.
  async function findGroupBytesAsync(bytes, inflate, budget, level) {
    var spend = budget || inflateBudget();
    var depth = level || 0;
    if (hasPrefix(bytes)) return bytes;
    if (depth >= COMPRESSION_LEVELS) return null;
    var starts = streamStarts(bytes);
    for (var i = 0; i < starts.length; i++) {
      if (spend.output <= 0 || spend.attempts <= 0) return null;
      spend.attempts--;
      var out;
      try {
        out = await inflate(bytes.subarray(starts[i].at), starts[i].kind, spend.output);
      } catch (err) {
        if (err && err.tooBig) spend.output = 0;
        continue;
      }
      spend.output -= out.length;
      if (out.length === 0) continue;
      var found = await findGroupBytesAsync(out, inflate, spend, depth + 1);
      if (found) return found;
    }
    return null;
  }

  function inflateFailure(message, tooBig) {
    var err = new Error(message);
    err.tooBig = tooBig;
    return err;
  }

  // Writes bytes in awaited slices, and byte by byte over the slice that starts at
  // singleFrom; answers how many bytes went in. A cancelled or failed stream
  // rejects the pending write, which ends the feed.
  async function feedInSlices(writer, bytes, singleFrom) {
    var fed = 0;
    try {
      while (fed < bytes.length) {
        var size = fed >= singleFrom && fed < singleFrom + INFLATE_SLICE ? 1 : INFLATE_SLICE;
        await writer.write(bytes.subarray(fed, fed + size));
        fed = Math.min(bytes.length, fed + size);
      }
      await writer.close();
    } catch (err) {
      // Why the stream stopped is the reading side's to tell.
    }
    return fed;
  }

  function appendCapped(sink, chunk, cap) {
    var size = sink.size + chunk.length;
    if (size > sink.bytes.length) {
      var grown = new Uint8Array(Math.min(cap, Math.max(size, 2 * sink.bytes.length, 65536)));
      grown.set(sink.bytes.subarray(0, sink.size));
      sink.bytes = grown;
    }
    sink.bytes.set(chunk, sink.size);
    sink.size = size;
  }

  // Reads the inflated output until the stream ends, fails or passes cap. Bytes
  // after the stream's end, or a damaged stream, end the reading with what came
  // before kept.
  async function readCapped(reader, cap) {
    var sink = { bytes: new Uint8Array(0), size: 0, tooBig: false };
    try {
      for (;;) {
        var step = await reader.read();
        if (step.done) break;
        if (sink.size + step.value.length > cap) {
          sink.tooBig = true;
          await reader.cancel();
          break;
        }
        appendCapped(sink, step.value, cap);
      }
    } catch (err) {
      // The end of the reading; what was read so far is the output.
    }
    return sink;
  }

  // One pass of bytes through a fresh stream, read while it is fed.
  async function inflatePass(bytes, format, cap, singleFrom) {
    var stream = new DecompressionStream(format);
    var feeding = feedInSlices(stream.writable.getWriter(), bytes, singleFrom);
    var sink = await readCapped(stream.readable.getReader(), cap);
    sink.fed = await feeding;
    return sink;
  }

  async function browserInflate(bytes, kind, maxOut) {
    var cap = maxOut === undefined ? INFLATE_BUDGET : maxOut;
    var format = own(INFLATE_FORMATS, kind);
    if (typeof DecompressionStream !== 'function' || !format) throw inflateFailure('no decompression stream for ' + kind, false);
    var sink = await inflatePass(bytes, format, cap, Infinity);
    // A write that holds the stream's end and bytes after it fails, and the browser
    // drops what that write inflated past its first 128 KiB. A second pass feeds the
    // slice that failed byte by byte, so the end and the bytes after it come in
    // separate writes and the whole stream is kept.
    if (!sink.tooBig && sink.fed < bytes.length) sink = await inflatePass(bytes, format, cap, sink.fed);
    if (sink.tooBig) throw inflateFailure('inflated data passes ' + cap + ' bytes', true);
    if (sink.size === 0) throw inflateFailure('nothing inflated', false);
    return sink.bytes.subarray(0, sink.size);
  }

  function kitNameOf(fileName) {
    var base = asText(fileName).split(/[\/\\]/).pop();
    return base.replace(/\.(?:mxgrp|mxsnd|vstpreset)$/i, '') || 'your kit';
  }

  // The file's bytes as a Uint8Array over the same memory; anything else reads as no
  // bytes.
  function asBytes(data) {
    return ArrayBuffer.isView(data) ? new Uint8Array(data.buffer, data.byteOffset, data.byteLength) : new Uint8Array(0);
  }

  async function layoutFromFileAsync(bytes, fileName) {
    var name = kitNameOf(fileName);
    var unread = { ok: false, error: NO_READ, name: name };
    try {
      var data = await findGroupBytesAsync(asBytes(bytes), browserInflate, inflateBudget(), 0);
      var group = data ? parseGroup(data) : null;
      if (!group || !group.ok) return unread;
      var lay = fromPads(name, group.pads);
      if (lay.ok && group.groups > 1) lay.text += TWO_GROUPS;
      return lay;
    } catch (err) {
      return unread;
    }
  }

  return Object.freeze({
    ROLES: ROLES,
    LABEL: LABEL,
    GM: GM,
    FALLBACK: FALLBACK,
    PAD1: PAD1,
    MAX_PADS: MAX_PADS,
    LEARN_STEPS: LEARN_STEPS,
    NO_READ: NO_READ,
    HINT: HINT,
    STANDARD_WARN: STANDARD_WARN,
    build: build,
    standard: standard,
    lacking: lacking,
    fromPads: fromPads,
    fromLearned: fromLearned,
    sharedNotes: sharedNotes,
    describe: describe,
    noteName: noteName,
    padNote: padNote,
    clean: clean,
    effective: effective,
    mapNotes: mapNotes,
    applyToSong: applyToSong,
    ENGINE_PREFIX: ENGINE_PREFIX,
    ENGINES: ENGINES,
    SLOT_MARK: SLOT_MARK,
    SOUND_WINDOW: SOUND_WINDOW,
    MAX_STREAMS: MAX_STREAMS,
    INFLATE_BUDGET: INFLATE_BUDGET,
    soundRecords: soundRecords,
    classTable: classTable,
    engineIn: engineIn,
    sampleIn: sampleIn,
    isOpen: isOpen,
    fromWords: fromWords,
    classify: classify,
    parseGroup: parseGroup,
    inflateBudget: inflateBudget,
    findGroupBytesAsync: findGroupBytesAsync,
    browserInflate: browserInflate,
    kitNameOf: kitNameOf,
    layoutFromFileAsync: layoutFromFileAsync
  });
})();
