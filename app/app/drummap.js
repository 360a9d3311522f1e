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
    applyToSong: applyToSong
  });
})();
