var CZPlugin = (function () {
  'use strict';

  // Every kind of part keeps its MIDI channel across songs and track sets, so tracks
  // routed once in the host stay routed. Drum kinds all go out on channel 10.
  var DRUM_CH = 10;
  var ROLE_CH = Object.freeze({ bass: 1, chords: 2, melody: 3, keys: 4, pad: 5, counter: 6, arp: 7 });
  var SPARE_CH = Object.freeze([8, 9, 11, 12, 13, 14, 15, 16, 1, 2, 3, 4, 5, 6, 7]);
  var LAST_CH = 16;
  var MAX_PARTS = 16;

  var ROLE_BASE = Object.freeze({
    drums: 'drums', kick: 'drums', snare: 'drums', hats: 'drums', perc: 'drums',
    bass: 'bass',
    chords: 'chords', keys: 'chords', pad: 'chords',
    melody: 'melody', counter: 'melody', arp: 'melody'
  });

  // Kinds that sound the same in every style.
  var ROLE_SOUND = Object.freeze({ keys: 'piano', pad: 'pad', counter: 'soft', arp: 'bell' });

  var FLAVOR = deepFreeze({
    trap: { drums: 'electronic', bass: '808', chords: 'pad', melody: 'bell' },
    hiphop: { drums: 'electronic', bass: 'electric', chords: 'ep', melody: 'flute' },
    rnb: { drums: 'electronic', bass: '808', chords: 'ep', melody: 'soft' },
    pop: { drums: 'electronic', bass: 'synth', chords: 'piano', melody: 'lead' },
    house: { drums: 'electronic', bass: 'synth', chords: 'stab', melody: 'lead' },
    lofi: { drums: 'electronic', bass: 'electric', chords: 'ep', melody: 'bell' },
    rock: { drums: 'acoustic', bass: 'electric', chords: 'guitar', melody: 'lead' },
    country: { drums: 'acoustic', bass: 'electric', chords: 'guitar', melody: 'fiddle' },
    reggaeton: { drums: 'electronic', bass: '808', chords: 'stab', melody: 'lead' },
    afrobeats: { drums: 'electronic', bass: 'synth', chords: 'ep', melody: 'bell' }
  });

  // Layers under a lead part are previewed quieter so they don't bury it.
  var LEVEL = Object.freeze({ chords: 1, keys: 0.7, pad: 0.6, melody: 1, counter: 0.55, arp: 0.5, bass: 1 });

  var DRUM_SOUNDS = deepFreeze([['electronic', 'Electronic drums'], ['acoustic', 'Acoustic drums']]);
  var TONE_SOUNDS = deepFreeze([
    ['808', '808 bass'], ['synth', 'Synth bass'], ['electric', 'Electric bass'], ['sub', 'Sub bass'],
    ['piano', 'Piano'], ['ep', 'Electric piano'], ['organ', 'Organ'], ['pad', 'Pad'], ['strings', 'Strings'],
    ['stab', 'Stab'], ['guitar', 'Guitar'], ['pluck', 'Pluck'], ['bell', 'Bell'], ['lead', 'Lead'],
    ['soft', 'Soft lead'], ['flute', 'Flute'], ['fiddle', 'Fiddle']
  ]);
  var SOUND_NAMES = Object.freeze(DRUM_SOUNDS.concat(TONE_SOUNDS).map(function (s) { return s[0]; }));

  // White keys 48-59 play the song's chords; keys from 60 up play notes of its scale.
  var CHORD_KEYS = Object.freeze([48, 50, 52, 53, 55, 57, 59]);
  var CHORD_KINDS = Object.freeze(['chords', 'keys', 'pad']);
  var MELODY_KINDS = Object.freeze(['melody', 'counter', 'arp']);
  var FIRST_MELODY_KEY = 60;
  var MAX_CHORD_NOTES = 6;
  var TICKS_PER_BAR = 1920;
  var MIN_NOTE_TICKS = 10;

  function deepFreeze(value) {
    Object.keys(value).forEach(function (k) {
      if (value[k] && typeof value[k] === 'object') deepFreeze(value[k]);
    });
    return Object.freeze(value);
  }

  // Kinds and styles may come from saved projects: only a table's own entries count,
  // so "toString" or "constructor" never finds Object.prototype's members.
  function own(table, key) {
    return table !== null && typeof table === 'object' && Object.prototype.hasOwnProperty.call(table, key)
      ? table[key] : undefined;
  }

  function mod12(n) {
    return ((n % 12) + 12) % 12;
  }

  function wantedChannel(role, isDrum) {
    if (isDrum(role)) return DRUM_CH;
    return own(ROLE_CH, role) || null;
  }

  function assignChannels(song, isDrum) {
    var used = new Set([DRUM_CH]);
    var wanted = song.parts.map(function (part) { return wantedChannel(part.role, isDrum); });
    // Wanted channels of every kind present go out before any spare does.
    var channels = wanted.map(function (want) {
      if (want === DRUM_CH) return DRUM_CH;
      if (want === null || used.has(want)) return null;
      used.add(want);
      return want;
    });
    channels = channels.map(function (ch) {
      if (ch !== null) return ch;
      var spare = SPARE_CH.find(function (c) { return !used.has(c); }) || LAST_CH;
      used.add(spare);
      return spare;
    });
    song.parts.forEach(function (part, i) { part.ch = channels[i] - 1; });
    return song;
  }

  function channelList(song) {
    var list = [];
    var byChannel = new Map();
    song.parts.forEach(function (part) {
      var ch = part.ch + 1;
      if (!byChannel.has(ch)) {
        byChannel.set(ch, { ch: ch, names: [] });
        list.push(byChannel.get(ch));
      }
      byChannel.get(ch).names.push(part.name);
    });
    return list;
  }

  function soundFor(style, kind) {
    var row = own(FLAVOR, style) || FLAVOR.trap;
    var family = own(ROLE_BASE, kind) || kind;
    if (family === 'drums') return row.drums;
    return own(ROLE_SOUND, kind) || own(row, family) || 'lead';
  }

  function isSoundOf(list, name) {
    return list.some(function (s) { return s[0] === name; });
  }

  // A hand-picked sound of the wrong family (a drum kit on a bass) gives way to the style's.
  function partSound(style, kind, picked) {
    var family = own(ROLE_BASE, kind) === 'drums' ? DRUM_SOUNDS : TONE_SOUNDS;
    return isSoundOf(family, picked) ? picked : soundFor(style, kind);
  }

  function clampNum(value, lo, hi, fallback) {
    var n = Number(value);
    if (!isFinite(n)) return fallback;
    return Math.min(hi, Math.max(lo, n));
  }

  // The chord's notes around the octave 48-59, one octave lower when they sit high.
  function voice(key, sym) {
    var chord = Engine.parseRoman(sym);
    var base = 48 + mod12(key + chord.root);
    var notes = Array.from(new Set(chord.tones.map(function (t) { return base + t; })))
      .sort(function (a, b) { return a - b; })
      .slice(0, MAX_CHORD_NOTES);
    var mean = notes.reduce(function (sum, n) { return sum + n; }, 0) / notes.length;
    if (mean > 64 && notes[0] - 12 >= 36) notes = notes.map(function (n) { return n - 12; });
    return notes;
  }

  function parsedOrNull(sym) {
    try {
      return Engine.parseRoman(sym);
    } catch (e) {
      return null;
    }
  }

  // The song's own chords first, then the scale's seven, so every key has a chord.
  function chordKeys(song) {
    var syms = [];
    (song.barSyms || []).forEach(function (bar) {
      bar.forEach(function (entry) { syms.push(entry.sym); });
    });
    for (var d = 0; d < 7; d++) syms.push(Engine.degToRoman(d, song.mode));
    var seen = new Set();
    var kept = [];
    syms.forEach(function (sym) {
      var chord = parsedOrNull(sym);
      if (!chord) return;
      // Chords that share root and triad ("I" and "Imaj7") take one key.
      var identity = chord.root + ':' + chord.tones.slice(0, 3).join(',');
      if (seen.has(identity)) return;
      seen.add(identity);
      kept.push(sym);
    });
    return kept.slice(0, CHORD_KEYS.length).map(function (sym, i) {
      return { key: CHORD_KEYS[i], sym: sym, name: Engine.chordName(song.key, sym), notes: voice(song.key, sym) };
    });
  }

  function snapToScale(note, key, mode) {
    var steps = Engine.SCALES[mode === 'major' ? 'major' : 'minor'];
    var allowed = new Set(steps.map(function (s) { return mod12(key + s); }));
    for (var d = 0; d <= 6; d++) {
      if (note - d >= 0 && allowed.has(mod12(note - d))) return note - d;
      if (note + d <= 127 && allowed.has(mod12(note + d))) return note + d;
    }
    return note;
  }

  // Only the first part of a kind is played from the keyboard; its layers are not.
  function partChannel(song, kinds, muted) {
    var seen = new Set();
    var audible = [];
    song.parts.slice(0, MAX_PARTS).forEach(function (part) {
      if (!seen.has(part.role) && !own(muted, part.id)) audible.push(part);
      seen.add(part.role);
    });
    for (var i = 0; i < kinds.length; i++) {
      var hit = audible.find(function (part) { return part.role === kinds[i]; });
      if (hit) return hit.ch + 1;
    }
    return 0;
  }

  function keyMap(song, on, muted) {
    var keys = [];
    var chordCh = partChannel(song, CHORD_KINDS, muted);
    if (chordCh) {
      chordKeys(song).forEach(function (chord) { keys.push([chord.key, chordCh].concat(chord.notes)); });
    }
    var melodyCh = partChannel(song, MELODY_KINDS, muted);
    if (melodyCh) {
      for (var k = FIRST_MELODY_KEY; k <= 127; k++) keys.push([k, melodyCh, snapToScale(k, song.key, song.mode)]);
    }
    return { on: on === undefined ? true : !!on, keys: keys };
  }

  function partMessage(song, part, opts, preview) {
    var kind = part.role;
    return {
      ch: part.ch + 1,
      role: kind,
      name: part.name,
      sound: partSound(song.genre, kind, own(opts.sounds, kind)),
      level: own(LEVEL, kind) || 1,
      bright: clampNum(own(opts.tone, kind), 0.25, 4, 1),
      rel: clampNum(own(opts.release, kind), 0.25, 4, 1),
      preview: preview,
      muted: !!own(opts.muted, part.id),
      notes: part.notes.map(function (n) { return [n.t, Math.max(MIN_NOTE_TICKS, n.d), n.n, n.v]; })
    };
  }

  // The text the processor plays and saves with the project. Objects taken over from
  // the screen ("ui", "keys") keep the key order they hold.
  function songJson(song, opts) {
    var o = opts || {};
    var seen = new Set();
    var parts = song.parts.slice(0, MAX_PARTS).map(function (part) {
      var preview = !seen.has(part.role);
      seen.add(part.role);
      return partMessage(song, part, o, preview);
    });
    var message = {
      v: 2,
      len: song.bars * TICKS_PER_BAR,
      bpm: song.bpm,
      out: o.out === 'midi' ? 'midi' : 'builtin',
      follow: !!o.follow,
      title: song.title,
      parts: parts
    };
    if (o.keys !== undefined && o.keys !== null) message.keys = o.keys;
    message.ui = o.ui === undefined ? null : o.ui;
    return JSON.stringify(message);
  }

  return Object.freeze({
    assignChannels: assignChannels,
    channelList: channelList,
    soundFor: soundFor,
    songJson: songJson,
    keyMap: keyMap,
    chordKeys: chordKeys,
    voice: voice,
    snapToScale: snapToScale,
    FLAVOR: FLAVOR,
    ROLE_BASE: ROLE_BASE,
    LEVEL: LEVEL,
    SOUND_NAMES: SOUND_NAMES,
    DRUM_SOUNDS: DRUM_SOUNDS,
    TONE_SOUNDS: TONE_SOUNDS,
    CHORD_KEYS: CHORD_KEYS
  });
})();
