var CZScreen = (function () {
  'use strict';

  // The screen's rules and texts, kept apart from the page's elements so they can be
  // checked on their own. Engine, CZPlugin and CZDrumMap are read when called.

  var TICKS_PER_BAR = 1920;
  var MAX_BARS = 1024;
  var MAX_LEN = TICKS_PER_BAR * MAX_BARS;
  var MAX_EDIT_NOTES = 20000;
  var MAX_RECENT = 8;
  var MAX_TITLE = 120;
  var MAX_SYMBOL = 16;
  var MAX_LOOP = 16;
  var SEED_RANGE = 2147483648;
  var B64_SLICE = 0x8000;

  var TRACK_SETS = deepFreeze({
    basic: ['drums', 'bass', 'chords', 'melody'],
    beat: ['drums', 'bass', 'chords', 'pad', 'melody', 'arp'],
    band: ['drums', 'bass', 'chords', 'keys', 'melody', 'counter'],
    producer: ['kick', 'snare', 'hats', 'perc', 'bass', 'chords', 'pad', 'melody', 'counter', 'arp']
  });

  var MODES = ['minor', 'major'];
  var VIBES = ['chill', 'dark', 'hype'];
  var STRUCTURES = ['loop', 'short', 'full'];
  var SEED_KEYS = ['song', 'chords', 'drums', 'bass', 'melody', 'title', 'perc', 'keys', 'pad', 'arp', 'counter'];
  var OVERRIDE_KEY = /^(\d+)(?:\.(\d))?$/;

  var STORE_KEYS = deepFreeze({
    out: 'cadenzium-plugin-out',
    follow: 'cadenzium-plugin-follow',
    recent: 'cadenzium-plugin-recent'
  });

  // Pieces of a host's description, tried in this order, and the key each one means.
  var HOST_KEYS = deepFreeze([
    ['studio one', 'studioone'], ['fender studio', 'studioone'], ['fl studio', 'fl'],
    ['ableton', 'ableton'], ['cubase', 'cubase'], ['nuendo', 'cubase'], ['reaper', 'reaper'],
    ['logic', 'logic'], ['garageband', 'logic']
  ]);

  // Steps for routing the plug-in's MIDI to the host's tracks; words between ** are bold.
  var ROUTING_STEPS = deepFreeze({
    studioone: [
      'Make an instrument track for each part and load your sound on it (for example Battery 4 for drums).',
      'On each instrument track with your sound loaded, open the Inspector (**F4**), set **In** to **Cadenzium** and pick the **MIDI output** number below. Leave **Out** on your instrument.',
      'Turn on **Monitor** (the speaker button) on those tracks.',
      "Press Play here. Cadenzium's own track stays quiet. Hear nothing? Switch back to **Cadenzium sounds**, or check each track has an instrument loaded."
    ],
    fl: [
      "Open Cadenzium's wrapper settings (the gear) and set its **MIDI output port** to a number, for example 1.",
      "Set each instrument's **MIDI input port** to that number and its channel to the number below.",
      'Press Play.'
    ],
    ableton: [
      'Make a MIDI track for each part with its instrument.',
      "Set each one's **MIDI From** to the Cadenzium track and the channel below.",
      'Set **Monitor** to In, then press Play.'
    ],
    cubase: [
      'Make an instrument track for each part.',
      "Set each track's MIDI input to Cadenzium and the channel below.",
      'Turn on **Monitor**, then press Play.'
    ],
    reaper: [
      'Make a track for each part with its instrument.',
      "On Cadenzium's track, open **Route** and add a MIDI send to each part's track on the channel below.",
      'Press Play.'
    ],
    logic: [
      "Logic and GarageBand don't take MIDI from an instrument plugin, so this choice can't reach your tracks there.",
      'Use **Cadenzium sounds** to hear the song, then the **Drag** buttons to put each part on a track with your own instrument.'
    ]
  });
  var ROUTING_STEPS_GENERIC = deepFreeze([
    'Make a track for each part with its own instrument.',
    "Set each track's MIDI input to Cadenzium on the channel below, and turn on monitoring.",
    "Press Play. If your program can't take MIDI from a plugin, use the Drag buttons instead."
  ]);

  function deepFreeze(value) {
    Object.keys(value).forEach(function (k) {
      if (value[k] && typeof value[k] === 'object') deepFreeze(value[k]);
    });
    return Object.freeze(value);
  }

  function hasOwn(o, k) {
    return o !== null && typeof o === 'object' && Object.prototype.hasOwnProperty.call(o, k);
  }

  function own(o, k) {
    return hasOwn(o, k) ? o[k] : undefined;
  }

  // A JSON object: not null, not a list.
  function isPlain(v) {
    return v !== null && typeof v === 'object' && !Array.isArray(v);
  }

  function clamp(v, lo, hi) {
    return Math.max(lo, Math.min(hi, v));
  }

  function isFiniteNumber(v) {
    return typeof v === 'number' && isFinite(v);
  }

  // The number a saved value stands for: numbers, and text that reads as one.
  function numberForm(v) {
    if (typeof v === 'number') return v;
    if (typeof v === 'string' && v.trim() !== '') return Number(v);
    return NaN;
  }

  function clampRead(v, lo, hi, fallback) {
    var n = numberForm(v);
    return isFinite(n) ? clamp(n, lo, hi) : fallback;
  }

  function cutText(text, max) {
    var chars = Array.from(text);
    return chars.length <= max ? text : chars.slice(0, max).join('');
  }

  function distinct(list) {
    return list.filter(function (x, i) { return list.indexOf(x) === i; });
  }

  function joinAnd(list) {
    return list.join(' and ');
  }

  // ---------------------------------------------------------------------------
  // Kinds, track sets, state

  function isRole(v) {
    return typeof v === 'string' && hasOwn(Engine.ROLES, v);
  }

  function isDrumKind(kind) {
    return isRole(kind) && Engine.ROLES[kind].drum === true;
  }

  function cleanKit(k) {
    if (own(k, 'mode') === 'standard') return { mode: 'standard' };
    return CZDrumMap.clean(k);
  }

  function tracksFor(trackSet) {
    var kinds = own(TRACK_SETS, trackSet) || TRACK_SETS.basic;
    return kinds.map(function (role, i) { return { id: role + '-' + i, role: role }; });
  }

  function newSeed(rand) {
    return Math.floor(rand() * SEED_RANGE);
  }

  function defaultState(rand) {
    return {
      genre: 'trap',
      key: 9,
      keyAuto: true,
      octave: {},
      mode: 'minor',
      bpm: 140,
      vibe: 'dark',
      feel: 'human',
      humanize: 1,
      swing: null,
      strum: 0,
      gate: 1,
      chordOverrides: {},
      formBpm: null,
      structure: 'short',
      adventure: 0.5,
      progVerse: null,
      progChorus: null,
      seeds: {
        song: newSeed(rand),
        chords: newSeed(rand),
        drums: newSeed(rand),
        bass: newSeed(rand),
        melody: newSeed(rand)
      }
    };
  }

  // Everything the screen saves with a song, besides the song itself.
  function defaultVars(rand, prefs) {
    return {
      state: defaultState(rand),
      trackSet: 'basic',
      locked: {},
      edits: {},
      sounds: {},
      tone: {},
      release: {},
      keysOn: false,
      kit: null,
      out: prefs.out,
      follow: prefs.follow
    };
  }

  function hasHand(state, edits) {
    return Object.keys(state.chordOverrides).length > 0 || Object.keys(edits).length > 0;
  }

  // ---------------------------------------------------------------------------
  // Settings store and recent songs

  // Local storage can be missing, full or forbidden (even reading window.localStorage
  // may throw): reads then give null and writes do nothing.
  function makeStore(getStorage) {
    function storage() {
      try {
        return getStorage() || null;
      } catch (e) {
        return null;
      }
    }
    return Object.freeze({
      get: function (key) {
        try {
          var s = storage();
          var v = s ? s.getItem(key) : null;
          return typeof v === 'string' ? v : null;
        } catch (e) {
          return null;
        }
      },
      set: function (key, text) {
        try {
          var s = storage();
          if (s) s.setItem(key, text);
        } catch (e) {
          // A full or forbidden store keeps its old value; the screen runs on.
        }
      }
    });
  }

  function readOut(text) {
    return text === 'midi' ? 'midi' : 'builtin';
  }

  function readFollow(text) {
    return text === 'along';
  }

  function isSignature(v) {
    return Array.isArray(v) && v.every(function (t) { return typeof t === 'string'; });
  }

  function readRecent(text) {
    var list;
    try {
      list = JSON.parse(text === null ? '[]' : text);
    } catch (e) {
      return [];
    }
    return Array.isArray(list) ? list.filter(isSignature).slice(0, MAX_RECENT) : [];
  }

  function withRecent(recent, sig) {
    return [sig.slice()].concat(recent).slice(0, MAX_RECENT);
  }

  function recentKeys(recent) {
    var keys = [];
    recent.forEach(function (sig) {
      var token = sig.find(function (t) { return t.indexOf('key:') === 0; });
      if (token === undefined) return;
      var k = numberForm(token.slice(4));
      if (isFinite(k) && k >= 0) keys.push(k);
    });
    return keys;
  }

  // ---------------------------------------------------------------------------
  // Host

  function hostKeyOf(desc) {
    var lower = desc.toLowerCase();
    var hit = HOST_KEYS.find(function (entry) { return lower.indexOf(entry[0]) >= 0; });
    return hit ? hit[1] : '';
  }

  // A host that does not know its own name says "Unknown"; the screen then names none.
  function hostDescOf(answer) {
    var text = typeof answer === 'string' ? answer : '';
    return /unknown/i.test(text) ? '' : text;
  }

  function hostName(hostKey, hostDesc) {
    if (hostKey === 'studioone') return 'Studio One';
    return hostDesc || 'your music program';
  }

  function hundredths(x) {
    return Math.round(x * 100) / 100;
  }

  // The host tempo a position reports, or 0 when it reports none we can use.
  function hostTempo(bpm) {
    var n = hundredths(Number(bpm) || 0);
    return n >= 20 && n <= 400 ? n : 0;
  }

  function tempoChanged(a, b) {
    return Math.round(a * 100) !== Math.round(b * 100);
  }

  // ---------------------------------------------------------------------------
  // Restoring a saved project

  function cleanEditNote(x) {
    if (!Array.isArray(x) || x.length < 4) return null;
    for (var i = 0; i < 4; i++) if (!isFiniteNumber(x[i])) return null;
    return {
      t: Math.max(0, Math.round(x[0])),
      d: clamp(Math.round(x[1]), 10, MAX_LEN),
      n: clamp(Math.round(x[2]), 0, 127),
      v: clamp(Math.round(x[3]), 1, 127)
    };
  }

  function cleanEdits(list) {
    var out = [];
    for (var i = 0; i < list.length && out.length < MAX_EDIT_NOTES; i++) {
      var note = cleanEditNote(list[i]);
      if (note) out.push(note);
    }
    return out;
  }

  function isChordSymbol(s) {
    if (typeof s !== 'string' || s.length > MAX_SYMBOL) return false;
    try {
      Engine.parseRoman(s);
      return true;
    } catch (e) {
      return false;
    }
  }

  // A hand-picked loop as the engine reads one: scale degrees or chord symbols.
  function cleanLoop(v) {
    if (!Array.isArray(v) || v.length === 0 || v.length > MAX_LOOP) return null;
    if (v.every(function (d) { return Number.isSafeInteger(d); })) return v.slice();
    if (v.every(isChordSymbol)) return v.slice();
    return null;
  }

  // The chord strip marks and takes back picks by bar and slot ("12.0"), so a saved
  // key naming a bar alone ("12", "012") comes back as that bar's first slot. The
  // keys are walked in the engine's order, so the pick it would play still wins.
  function cleanOverrides(v) {
    var out = {};
    if (!isPlain(v)) return out;
    Object.keys(v).forEach(function (name) {
      var m = OVERRIDE_KEY.exec(name);
      if (m && Number(m[1]) < MAX_BARS && isChordSymbol(v[name])) out[Number(m[1]) + '.' + (m[2] || '0')] = v[name];
    });
    return out;
  }

  function cleanOctave(v) {
    var out = {};
    if (!isPlain(v)) return out;
    Object.keys(v).forEach(function (kind) {
      var n = numberForm(v[kind]);
      if (isRole(kind) && isFinite(n)) out[kind] = clamp(Math.round(n), -2, 2);
    });
    return out;
  }

  function cleanSeeds(v) {
    var out = {};
    SEED_KEYS.forEach(function (k) {
      var s = own(v, k);
      if (s === null || isFiniteNumber(s)) out[k] = s;
    });
    return out;
  }

  function present(s, k) {
    return hasOwn(s, k) && s[k] !== null;
  }

  function pickFrom(list, s, k, current) {
    return list.indexOf(own(s, k)) >= 0 ? s[k] : current;
  }

  function restoreState(s, cur) {
    var st = Object.assign({}, cur, {
      octave: Object.assign({}, cur.octave),
      chordOverrides: Object.assign({}, cur.chordOverrides),
      seeds: Object.assign({}, cur.seeds)
    });
    if (present(s, 'genre')) st.genre = s.genre;
    if (!(typeof st.genre === 'string' && hasOwn(Engine.GENRES, st.genre))) st.genre = 'trap';
    if (present(s, 'key')) {
      var k = numberForm(s.key);
      st.key = isFinite(k) ? clamp(Math.round(k), 0, 11) : 0;
    }
    if (typeof own(s, 'keyAuto') === 'boolean') st.keyAuto = s.keyAuto;
    st.mode = pickFrom(MODES, s, 'mode', st.mode);
    st.vibe = pickFrom(VIBES, s, 'vibe', st.vibe);
    st.structure = pickFrom(STRUCTURES, s, 'structure', st.structure);
    if (isFiniteNumber(own(s, 'adventure'))) st.adventure = clamp(s.adventure, 0, 1);
    var tight = own(s, 'feel') === 'tight';
    st.feel = tight ? 'tight' : 'human';
    st.humanize = present(s, 'humanize') ? clampRead(s.humanize, 0, 2, 1) : (tight ? 0 : 1);
    st.swing = present(s, 'swing') && isFinite(numberForm(s.swing)) ? Math.round(clampRead(s.swing, 50, 75, 50)) : null;
    st.strum = Math.round(clampRead(own(s, 'strum'), 0, 80, 0));
    st.gate = clampRead(own(s, 'gate'), 0.25, 2, 1);
    var formBpm = own(s, 'formBpm');
    st.formBpm = isFiniteNumber(formBpm) && formBpm >= 20 && formBpm <= 400 ? formBpm : null;
    st.chordOverrides = cleanOverrides(own(s, 'chordOverrides'));
    st.octave = cleanOctave(own(s, 'octave'));
    if (hasOwn(s, 'progVerse')) st.progVerse = cleanLoop(s.progVerse);
    if (hasOwn(s, 'progChorus')) st.progChorus = cleanLoop(s.progChorus);
    if (isPlain(own(s, 'seeds'))) st.seeds = cleanSeeds(s.seeds);
    return st;
  }

  // kind -> value, for the kinds of part a saved record names and whose value passes.
  function keyedRecord(v, accept, convert) {
    var out = {};
    if (!isPlain(v)) return out;
    Object.keys(v).forEach(function (kind) {
      if (isRole(kind) && accept(v[kind], kind)) out[kind] = convert ? convert(v[kind]) : v[kind];
    });
    return out;
  }

  function lockedFrom(v) {
    return keyedRecord(v, function (x) { return !!x; }, function () { return true; });
  }

  function isMultiplier(x) {
    return isFiniteNumber(x) && x >= 0.25 && x <= 4;
  }

  // The screen's settings from a parsed song message: "v2", "v1" or false (nothing
  // usable; `vars` then comes back unchanged). Never changes `cur`.
  function restore(saved, cur) {
    var ui = own(saved, 'ui');
    if (!isPlain(saved) || !isPlain(ui) || !isPlain(own(ui, 'state'))) return { how: false, vars: cur };
    var vars = Object.assign({}, cur, { state: restoreState(ui.state, cur.state) });
    if (own(saved, 'v') === 2) {
      vars.locked = lockedFrom(own(ui, 'locked'));
      vars.edits = keyedRecord(own(ui, 'edits'), function (x, kind) {
        return Array.isArray(x) && !isDrumKind(kind);
      }, cleanEdits);
      vars.sounds = keyedRecord(own(ui, 'sounds'), function (x) {
        return typeof x === 'string' && CZPlugin.SOUND_NAMES.indexOf(x) >= 0;
      });
      vars.tone = keyedRecord(own(ui, 'tone'), isMultiplier);
      vars.release = keyedRecord(own(ui, 'release'), isMultiplier);
      vars.keysOn = own(ui, 'keysOn') === true;
      vars.kit = cleanKit(own(ui, 'kit'));
      if (hasOwn(TRACK_SETS, own(ui, 'trackSet'))) vars.trackSet = ui.trackSet;
      vars.out = own(saved, 'out') === 'midi' ? 'midi' : 'builtin';
      vars.follow = own(saved, 'follow') === true;
      return { how: 'v2', vars: vars };
    }
    // Version 0.1 always played through routed tracks, along with the host.
    vars.out = 'midi';
    vars.follow = true;
    vars.locked = Object.assign({}, cur.locked, lockedFrom(own(ui, 'locked')));
    return { how: 'v1', vars: vars };
  }

  // Saved notes obey the same rules as hand edits, and start inside the song.
  function savedNotes(list, end) {
    if (!Array.isArray(list)) return [];
    var out = [];
    list.forEach(function (x) {
      var note = cleanEditNote(x);
      if (note && note.t < end) out.push(note);
    });
    return out;
  }

  function savedBars(saved, fallback) {
    var len = numberForm(own(saved, 'len'));
    return isFinite(len) && len > 0 && len <= MAX_LEN ? Math.max(1, Math.round(len / TICKS_PER_BAR)) : fallback;
  }

  function savedChannel(ch) {
    return Number.isInteger(ch) && ch >= 1 && ch <= 16 ? ch - 1 : null;
  }

  // Puts the saved notes, channels, title and length into the freshly rebuilt song.
  // A saved part list that does not match the song changes nothing.
  function adoptSaved(song, saved, how) {
    var bars = savedBars(saved, song.bars);
    var end = bars * TICKS_PER_BAR;
    var notes;
    var channels = song.parts.map(function () { return null; });
    if (how === 'v2') {
      var parts = own(saved, 'parts');
      if (!Array.isArray(parts) || parts.length !== song.parts.length) return false;
      var matches = song.parts.every(function (p, i) {
        return isPlain(parts[i]) && own(parts[i], 'role') === p.role;
      });
      if (!matches) return false;
      notes = parts.map(function (sp) { return savedNotes(own(sp, 'notes'), end); });
      channels = parts.map(function (sp) { return savedChannel(own(sp, 'ch')); });
      var gm = own(own(saved, 'ui'), 'gmDrums');
      song.parts.forEach(function (p, i) {
        var list = own(gm, String(i));
        if (isPlain(gm) && isDrumKind(p.role) && Array.isArray(list)) notes[i] = savedNotes(list, end);
      });
    } else {
      var byKind = own(saved, 'notes');
      if (!isPlain(byKind)) return false;
      notes = song.parts.map(function (p) { return savedNotes(own(byKind, p.role), end); });
    }
    song.parts.forEach(function (p, i) {
      p.notes = notes[i];
      if (channels[i] !== null) p.ch = channels[i];
    });
    var title = own(saved, 'title');
    if (how === 'v2' && typeof title === 'string' && title !== '') song.title = cutText(title, MAX_TITLE);
    song.bars = bars;
    return true;
  }

  // ---------------------------------------------------------------------------
  // Building the song

  // Every edited kind plays its edited notes (cut at the song's end); the octave
  // arrows move those notes themselves, so the part's shift is the state's.
  function applyEdits(song, edits, octave) {
    var end = song.bars * TICKS_PER_BAR;
    song.parts.forEach(function (p) {
      if (!hasOwn(edits, p.role)) return;
      p.notes = edits[p.role]
        .filter(function (n) { return n.t < end; })
        .map(function (n) { return { t: n.t, d: Math.max(10, Math.min(n.d, end - n.t)), n: n.n, v: n.v }; });
      p.octave = own(octave, p.role) || 0;
    });
    return song;
  }

  // Moves edited notes by whole octaves; a note that would leave 0..127 stays in it
  // by going back one octave at a time.
  function shiftEdited(notes, semis) {
    return notes.map(function (x) {
      var n = x.n + semis;
      while (n > 127) n -= 12;
      while (n < 0) n += 12;
      return { t: x.t, d: x.d, n: n, v: x.v };
    });
  }

  function makeSong(state, trackSet, edits) {
    var song = Engine.generate(Object.assign({}, state, { tracks: tracksFor(trackSet) }));
    CZPlugin.assignChannels(song, isDrumKind);
    return applyEdits(song, edits, state.octave);
  }

  // One "Make a song" candidate: new seeds for what is not kept, a new key when allowed,
  // and the host's tempo, the kept tempo or the new song seed's.
  function candidate(o) {
    var seeds = Engine.rerollSeeds(o.state.seeds, o.keep, function () { return newSeed(o.rand); });
    var key = o.allowKey ? Engine.pickKey(o.rand, o.avoid) : o.state.key;
    var bpm = o.hostBpm || (o.keep.has('song') ? o.state.bpm : Engine.suggestBpm(o.state.genre, seeds.song));
    var song = Engine.generate(Object.assign({}, o.state, { seeds: seeds, key: key, bpm: bpm, tracks: o.tracks }));
    return { seeds: seeds, key: key, bpm: bpm, song: song };
  }

  function forDaw(song, kit) {
    var lay = CZDrumMap.effective(kit);
    return lay ? CZDrumMap.applyToSong(song, function () { return lay; }) : song;
  }

  function noteRows(notes) {
    return notes.map(function (n) { return [n.t, n.d, n.n, n.v]; });
  }

  // The song message the screen sends: drums for routed tracks through the pad layout,
  // and everything the screen needs to come back as it was.
  function songMessage(song, v) {
    var sent = v.out === 'midi' ? forDaw(song, v.kit) : song;
    var edits = {};
    Object.keys(v.edits).forEach(function (kind) { edits[kind] = noteRows(v.edits[kind]); });
    var ui = {
      v: 2, engine: 3, state: v.state, locked: v.locked, trackSet: v.trackSet, edits: edits,
      sounds: v.sounds, tone: v.tone, release: v.release, keysOn: v.keysOn, kit: v.kit
    };
    if (sent !== song) {
      var gm = {};
      song.parts.forEach(function (p, i) { if (p.ch === 9) gm[i] = noteRows(p.notes); });
      ui.gmDrums = gm;
    }
    return CZPlugin.songJson(sent, {
      out: v.out, follow: v.follow, sounds: v.sounds, tone: v.tone, release: v.release,
      keys: CZPlugin.keyMap(song, v.keysOn), ui: ui
    });
  }

  // ---------------------------------------------------------------------------
  // Texts

  function shortName(name) {
    var s = String(name).replace(/ \([^)]*\)$/, '');
    [' / 808', ' / strings', ' / pluck'].forEach(function (cut) {
      var at = s.indexOf(cut);
      if (at >= 0) s = s.slice(0, at) + s.slice(at + cut.length);
    });
    return s.toLowerCase();
  }

  function fmt(seconds) {
    var s = isFinite(seconds) && seconds > 0 ? seconds : 0;
    var rest = Math.floor(s % 60);
    return Math.floor(s / 60) + ':' + (rest < 10 ? '0' : '') + rest;
  }

  function songSeconds(song) {
    return song.bpm > 0 ? song.bars * 4 * 60 / song.bpm : 0;
  }

  function tenths(x) {
    return String(Math.round(x * 10) / 10);
  }

  function metaItems(song) {
    return [
      ['Style', song.genreName],
      ['Key', song.keyName],
      ['Tempo', tenths(song.bpm) + ' BPM' + (song.halfTime ? ' (half-time)' : '')],
      ['Length', song.bars + ' bars \u00b7 ' + fmt(songSeconds(song))]
    ];
  }

  function octaveWords(o) {
    if (!o) return '';
    var size = Math.abs(o);
    return size + (size > 1 ? ' octaves' : ' octave') + (o > 0 ? ' higher' : ' lower');
  }

  // No locale groups the digits of a number below 1000, and the browser's first
  // locale formatting costs tens of milliseconds: start-up songs need none.
  function groupedCount(n) {
    return n < 1000 ? String(n) : n.toLocaleString();
  }

  function partInfo(part, edited, out) {
    var text = groupedCount(part.notes.length) + ' notes';
    if (edited) text += ' \u00b7 edited by hand';
    if (part.octave) text += ' \u00b7 ' + octaveWords(part.octave);
    if (out === 'midi') text += ' \u00b7 MIDI output ' + (part.ch + 1);
    return text;
  }

  // Which octave shifts the arrows of a part may offer: the part's notes taken back
  // to no shift must fit at the wanted one.
  function arrowAllowed(part, want) {
    if (want < -2 || want > 2) return false;
    var base = part.notes.map(function (n) { return { n: n.n - 12 * part.octave }; });
    return Engine.octaveThatFits(base, want) === want;
  }

  function octaveStatus(name, shift) {
    return shift === 0 ? name + ' is back where it started.' : name + ' now plays ' + octaveWords(shift) + '.';
  }

  function keepStatus(name, kept) {
    return name + (kept ? ' is kept. Make a song changes everything else.' : ' will change with the next song.');
  }

  function partName(type) {
    if (type === 'pre') return 'Pre';
    if (type === 'post') return 'Post';
    return type.charAt(0).toUpperCase() + type.slice(1);
  }

  function jumpList(sections) {
    if (sections.length < 2) return [];
    var count = {};
    sections.forEach(function (s) { count[s.type] = (count[s.type] || 0) + 1; });
    return sections.map(function (s) {
      return {
        label: partName(s.type) + (count[s.type] > 1 ? ' ' + s.n : ''),
        bar: s.start,
        chorus: s.type === 'chorus' || s.type === 'drop',
        title: 'Play from bar ' + (s.start + 1)
      };
    });
  }

  function octUp(v) {
    return Math.round(Math.log(v) / Math.log(4) * 100);
  }

  function fromOctUp(r) {
    return Math.pow(4, r / 100);
  }

  // The multiplier a Tone or Release slider stores, or null for "normal".
  function sliderMultiplier(pos) {
    return Math.abs(pos) < 3 ? null : Math.round(fromOctUp(pos) * 1000) / 1000;
  }

  function sliderStatus(name, which, pos) {
    var word = 'normal';
    if (Math.abs(pos) >= 3) {
      if (which === 'tone') word = pos > 0 ? 'bright' : 'dark';
      else word = pos > 0 ? 'long' : 'short';
    }
    return name + ' ' + which + ': ' + word + '.';
  }

  function soundLabel(name, list) {
    var hit = list.find(function (s) { return s[0] === name; }) ||
      CZPlugin.DRUM_SOUNDS.concat(CZPlugin.TONE_SOUNDS).find(function (s) { return s[0] === name; });
    return hit ? hit[1] : name;
  }

  function humanWord(v) {
    if (v === 0) return 'Tight';
    if (v === 1) return 'Normal';
    return v < 1 ? 'Tighter' : 'Looser';
  }

  function swingWord(v) {
    return v < 50 ? 'Style default' : v + '%';
  }

  function strumWord(v) {
    return v === 0 ? 'Off' : v + ' ms';
  }

  function gateWord(v) {
    return Math.round(v * 100) + '%';
  }

  function advWord(v) {
    if (v <= 20) return 'Safe';
    if (v <= 40) return 'Steady';
    if (v <= 60) return 'Balanced';
    if (v <= 80) return 'Bold';
    return 'Wild';
  }

  function guardKinds(kinds, edits) {
    return distinct(kinds.filter(function (k) { return hasOwn(edits, k); }));
  }

  // Names the edited parts; a kind no part of the song plays is named by its kind's name.
  function guardText(words, kinds, song) {
    var names;
    if (song) {
      names = song.parts.filter(function (p) { return kinds.indexOf(p.role) >= 0; }).map(function (p) { return shortName(p.name); });
      kinds.forEach(function (k) {
        var inSong = song.parts.some(function (p) { return p.role === k; });
        if (!inSong && isRole(k)) names.push(shortName(Engine.ROLES[k].name));
      });
      names = distinct(names);
    } else {
      names = kinds;
    }
    return words + ' will replace the notes you edited by hand (' + names.join(', ') +
      '). Keep my edits to leave things as they are.';
  }

  function newSongStatus(song, keptKinds, keptGroups) {
    if (keptKinds.length === 0) return 'New song.';
    var names = distinct(song.parts.filter(function (p) { return keptKinds.indexOf(p.role) >= 0; })
      .map(function (p) { return shortName(p.name); }));
    var under = keptGroups.has('chords') && keptKinds.indexOf('chords') < 0 ? ', and the chords under them' : '';
    return 'New song. Kept your ' + joinAnd(names) + under + '.';
  }

  function notesText(part) {
    return JSON.stringify(part.notes);
  }

  function tryAnotherStatus(part, before, after, locked, styleName, isNew) {
    var short = shortName(part.name);
    if (!isNew) {
      return "That's the only " + short + ' pattern ' + styleName + ' has for a loop this short. Longer songs have more.';
    }
    var moved = after.parts.filter(function (q) {
      return q.role !== part.role && before.parts.some(function (p) {
        return p.role === q.role && notesText(p) !== notesText(q);
      });
    });
    if (moved.length === 0) return 'New ' + short + '. Everything else stayed the same.';
    var names = distinct(moved.map(function (q) { return shortName(q.name); }));
    var kept = distinct(moved.filter(function (q) { return own(locked, q.role) === true; })
      .map(function (q) { return shortName(q.name); }));
    return 'New ' + short + '. The ' + joinAnd(names) + ' changed with it to fit' +
      (kept.length ? ' (even though you kept the ' + joinAnd(kept) + ')' : '') + '.';
  }

  // The picks of the chord-loop menus: no pick, every named loop of the mode, and a
  // pick that is none of them.
  function pickerEntries(mode, key, pick) {
    var names = function (loop) {
      return loop.map(function (s) { return Engine.chordLabel(key, mode, s); }).join(' \u2013 ');
    };
    var entries = [{ value: '', text: 'Surprise me (hit-song odds)' }];
    Engine.PROG_CHOICES[mode === 'major' ? 'major' : 'minor'].forEach(function (c) {
      entries.push({ value: c.r.join(','), text: c.label + ': ' + names(c.r) });
    });
    var value = pick ? pick.join(',') : '';
    if (pick && !entries.some(function (e) { return e.value === value; })) {
      entries.push({ value: value, text: 'Current: ' + names(pick) });
    }
    return { entries: entries, value: value };
  }

  // Old projects stored a loop as scale degrees; the menus work in chord symbols.
  function romanPick(pick, mode) {
    if (!Array.isArray(pick)) return pick;
    return pick.map(function (s) { return typeof s === 'number' ? Engine.degToRoman(s, mode) : s; });
  }

  function tempoNote(genre, hostBpm, suggest, host) {
    if (!hostBpm) return '';
    var g = Engine.GENRES[genre];
    var lo = g.range[0];
    var hi = g.range[1];
    var h = tenths(hostBpm);
    if (hostBpm < lo || hostBpm > hi) {
      var s = suggest || g.bpm;
      return g.name + ' usually runs ' + lo + '\u2013' + hi + ' BPM. ' + host + ' is at ' + h +
        ', and Cadenzium uses its tempo. This song was written for about ' + s + ' BPM: set ' + host +
        ' to ' + s + ' to hear it that way.';
    }
    if (suggest && Math.abs(hostBpm - suggest) >= 4) {
      return 'Tempo idea: this song was written for about ' + suggest + ' BPM. ' + host + ' is at ' + h +
        '. Cadenzium follows ' + host + "'s tempo, so change it there to try it.";
    }
    return '';
  }

  function bpmHint(hostBpm, host, suggest) {
    return (hostBpm ? 'Follows ' + host + "'s tempo. Change it there." : "Follows your song's tempo.") +
      (suggest ? ' This song suggests ' + suggest + ' BPM.' : '');
  }

  function playButton(hostPlaying, follow, playing, host) {
    if (hostPlaying) {
      return {
        text: follow ? 'Playing with ' + host : host + ' is playing',
        disabled: true,
        title: follow ? '' : 'Stop ' + host + ' to hear ideas here'
      };
    }
    return { text: playing ? 'Stop' : 'Play', disabled: false, title: '' };
  }

  function outHint(out, host) {
    return out === 'midi'
      ? 'Plays your own instruments in ' + host + ". Only these tracks play, not Cadenzium's sounds."
      : 'Built-in stand-in sounds, so you can judge the idea right away. Your real sounds come in when you drag the parts onto your tracks.';
  }

  function followStatus(follow, host) {
    return follow
      ? 'Cadenzium plays along when ' + host + " plays. Turn this off once the parts are on your tracks, or you'll hear them twice."
      : 'Cadenzium stays quiet when ' + host + ' plays. Use Play here to hear ideas.';
  }

  function routingSteps(hostKey) {
    return own(ROUTING_STEPS, hostKey) || ROUTING_STEPS_GENERIC;
  }

  // A routing step as plain and bold pieces of text.
  function stepSegments(text) {
    return text.split('**').map(function (piece, i) { return { text: piece, bold: i % 2 === 1 }; })
      .filter(function (seg) { return seg.text !== ''; });
  }

  // ---------------------------------------------------------------------------
  // The bridge to the plug-in

  // Calls native functions by name and resolves each call's promise with its answer.
  function makePlug(backend) {
    if (!backend || typeof backend.emitEvent !== 'function' || typeof backend.addEventListener !== 'function') return null;
    var nextId = 1;
    var waiting = new Map();
    backend.addEventListener('__juce__complete', function (done) {
      var id = own(done, 'promiseId');
      if (!waiting.has(id)) return;
      var resolve = waiting.get(id);
      waiting.delete(id);
      resolve(done.result);
    });
    return Object.freeze({
      waiting: waiting,
      call: function (name) {
        var params = Array.prototype.slice.call(arguments, 1);
        var resultId = nextId++;
        return new Promise(function (resolve) {
          waiting.set(resultId, resolve);
          backend.emitEvent('__juce__invoke', { name: name, params: params, resultId: resultId });
        });
      },
      on: function (name, handler) {
        backend.addEventListener(name, handler);
      }
    });
  }

  // Base64 of a byte list, turned into text a slice at a time so no single step gets
  // a huge argument list.
  function b64(bytes) {
    var text = '';
    for (var i = 0; i < bytes.length; i += B64_SLICE) {
      var slice = bytes.subarray ? bytes.subarray(i, i + B64_SLICE) : bytes.slice(i, i + B64_SLICE);
      text += String.fromCharCode.apply(null, slice);
    }
    return btoa(text);
  }

  return Object.freeze({
    TRACK_SETS: TRACK_SETS,
    STORE_KEYS: STORE_KEYS,
    MAX_EDIT_NOTES: MAX_EDIT_NOTES,
    isRole: isRole,
    isDrumKind: isDrumKind,
    cleanKit: cleanKit,
    tracksFor: tracksFor,
    newSeed: newSeed,
    defaultState: defaultState,
    defaultVars: defaultVars,
    hasHand: hasHand,
    makeStore: makeStore,
    readOut: readOut,
    readFollow: readFollow,
    readRecent: readRecent,
    withRecent: withRecent,
    recentKeys: recentKeys,
    hostKeyOf: hostKeyOf,
    hostDescOf: hostDescOf,
    hostName: hostName,
    hostTempo: hostTempo,
    tempoChanged: tempoChanged,
    restore: restore,
    adoptSaved: adoptSaved,
    applyEdits: applyEdits,
    shiftEdited: shiftEdited,
    makeSong: makeSong,
    candidate: candidate,
    forDaw: forDaw,
    songMessage: songMessage,
    shortName: shortName,
    fmt: fmt,
    songSeconds: songSeconds,
    metaItems: metaItems,
    octaveWords: octaveWords,
    partInfo: partInfo,
    arrowAllowed: arrowAllowed,
    octaveStatus: octaveStatus,
    keepStatus: keepStatus,
    partName: partName,
    jumpList: jumpList,
    octUp: octUp,
    sliderMultiplier: sliderMultiplier,
    sliderStatus: sliderStatus,
    soundLabel: soundLabel,
    humanWord: humanWord,
    swingWord: swingWord,
    strumWord: strumWord,
    gateWord: gateWord,
    advWord: advWord,
    guardKinds: guardKinds,
    guardText: guardText,
    newSongStatus: newSongStatus,
    notesText: notesText,
    tryAnotherStatus: tryAnotherStatus,
    pickerEntries: pickerEntries,
    romanPick: romanPick,
    tempoNote: tempoNote,
    bpmHint: bpmHint,
    playButton: playButton,
    outHint: outHint,
    followStatus: followStatus,
    routingSteps: routingSteps,
    stepSegments: stepSegments,
    makePlug: makePlug,
    b64: b64
  });
})();
