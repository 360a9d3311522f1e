var CZKits = (function () {
  'use strict';

  // The drum pad block's rules, apart from the page's elements: the kits the user
  // read or learned (kept in local storage for every instance on the computer), the
  // menu and hint drawn from the choice, reading a picked kit file, and the steps of
  // the learn dialog. CZDrumMap is read when called.

  var KIT_STORE = 'cadenzium-plugin-drumkits';
  var MAX_KITS = 50;
  var MAX_KIT_BYTES = 16777216;
  // A pad that double-triggers, or a flam, is still one hit.
  var SAME_HIT_MS = 300;
  // A stored entry of this name would become the store's prototype once copied.
  var UNSAFE_NAME = '__proto__';
  var LIST_PREFIX = 'kit:';
  var LEARNED_NAME = 'my pads';
  var UNNAMED_KIT = 'your kit';

  var KIT_MODES = deepFreeze([
    { value: 'gm', label: 'General MIDI' },
    { value: 'standard', label: 'Standard Maschine pads' },
    { value: 'maschine', label: 'Read my Maschine kit' },
    { value: 'learned', label: 'Learn my drum pads' }
  ]);

  var LAYOUT_TAIL = ' Used for My tracks, Drag and Save MIDI. Cadenzium sounds keep their own kit.';
  var GM_TAIL = ' Drums go out in General MIDI now.';
  var GM_CHOSEN = 'Drums go out in General MIDI.';
  var NO_BRIDGE_LEARN = 'Learning pads works inside your music program.';
  var ALL_DONE = 'All done. Press Save to use these pads.';
  var SAVE_FIRST = 'Hit at least one pad first';

  function deepFreeze(value) {
    Object.keys(value).forEach(function (k) {
      if (value[k] && typeof value[k] === 'object') deepFreeze(value[k]);
    });
    return Object.freeze(value);
  }

  function isRecord(v) {
    return v !== null && typeof v === 'object' && !Array.isArray(v);
  }

  function own(o, k) {
    return isRecord(o) && Object.prototype.hasOwnProperty.call(o, k) ? o[k] : undefined;
  }

  function isMidiNote(n) {
    return Number.isInteger(n) && n >= 0 && n <= 127;
  }

  // ---------------------------------------------------------------------------
  // The kit store: kit name -> layout. Entries are checked when listed or picked,
  // not when read.

  function readKits(text) {
    try {
      var parsed = JSON.parse(text === null || text === undefined ? '{}' : text);
      return isRecord(parsed) ? parsed : {};
    } catch (e) {
      return {};
    }
  }

  // The store with lay added as its newest entry: the entry of the same name goes,
  // and the oldest go past 50. Answers the same store when there is nothing to keep
  // (no layout, no name, the standard pads).
  function withKit(kits, lay) {
    var name = own(lay, 'name');
    if (own(lay, 'mode') === 'standard' || typeof name !== 'string' || name === '' || name === UNSAFE_NAME) return kits;
    var out = {};
    Object.keys(kits)
      .filter(function (k) { return k !== name && k !== UNSAFE_NAME; })
      .slice(-(MAX_KITS - 1))
      .forEach(function (k) { out[k] = kits[k]; });
    out[name] = lay;
    return out;
  }

  // The stored kits that can still be used, in store order.
  function usableKits(kits) {
    return Object.keys(kits)
      .filter(function (name) { return name !== UNSAFE_NAME; })
      .map(function (name) { return { name: name, lay: CZDrumMap.clean(kits[name]) }; })
      .filter(function (entry) { return entry.lay !== null; });
  }

  // The kit a "kit:" menu value names, cleaned, or null.
  function listedKit(kits, value) {
    if (typeof value !== 'string' || value.indexOf(LIST_PREFIX) !== 0) return null;
    var name = value.slice(LIST_PREFIX.length);
    if (name === UNSAFE_NAME) return null;
    var lay = CZDrumMap.clean(own(kits, name));
    return lay ? { name: name, lay: lay } : null;
  }

  // What the drum pad block shows for the choice: the menu's entries and the one
  // selected, which buttons show, and the hint.
  function kitView(kit, kits, fromList) {
    var lay = CZDrumMap.effective(kit);
    var mode = lay ? lay.mode : 'gm';
    var usable = usableKits(kits);
    var listed = lay !== null && typeof fromList === 'string' && lay.name === fromList &&
      usable.some(function (entry) { return entry.name === fromList; });
    return {
      modes: KIT_MODES,
      kits: usable.map(function (entry) { return { value: LIST_PREFIX + entry.name, label: entry.name }; }),
      selected: listed ? LIST_PREFIX + fromList : mode,
      showPick: mode === 'maschine',
      showLearn: mode === 'learned',
      hint: lay ? lay.text + LAYOUT_TAIL : CZDrumMap.HINT + GM_TAIL,
      warn: mode === 'gm' || mode === 'standard'
    };
  }

  // ---------------------------------------------------------------------------
  // Reading a picked kit

  function fromBase64(text) {
    var raw;
    try {
      raw = atob(text);
    } catch (e) {
      return new Uint8Array(0);
    }
    var bytes = new Uint8Array(raw.length);
    for (var i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return bytes;
  }

  // The file the native kit picker answered with, or null when the user cancelled
  // or the file was refused (the answer is then empty text).
  function pickedFile(answer) {
    var data = own(answer, 'data');
    if (typeof data !== 'string') return null;
    var name = own(answer, 'name');
    return { name: typeof name === 'string' && name !== '' ? name : UNNAMED_KIT, bytes: fromBase64(data) };
  }

  // A kit's layout, or a failure with the message to show. A file above 16 MiB fails
  // before read() is asked for its bytes.
  async function readKitBytes(size, read, name) {
    var unread = { ok: false, error: CZDrumMap.NO_READ };
    if (!(size <= MAX_KIT_BYTES)) return unread;
    try {
      return await CZDrumMap.layoutFromFileAsync(await read(), name);
    } catch (e) {
      return unread;
    }
  }

  // ---------------------------------------------------------------------------
  // Learning pads: step i of LEARN_STEPS (all done at the end), each kind's learned
  // note (null when skipped), and the last note that counted with its time.

  function learnStart() {
    return { i: 0, learned: {}, last: null };
  }

  function learnDone(learn) {
    return learn.i >= CZDrumMap.LEARN_STEPS.length;
  }

  function withStep(learn, note, last) {
    var learned = Object.assign({}, learn.learned);
    learned[CZDrumMap.LEARN_STEPS[learn.i].role] = note;
    return { i: learn.i + 1, learned: learned, last: last };
  }

  // The note of a learn event: {note} or a bare value. Only numbers and text that
  // reads as one count, so an empty or null event is no note 0.
  function eventNote(payload) {
    var value = isRecord(payload) ? own(payload, 'note') : payload;
    if (typeof value === 'number') return value;
    if (typeof value === 'string' && value.trim() !== '') return Number(value);
    return NaN;
  }

  // The learn state after a note arrived at time now (ms, monotonic); the same state
  // when the note does not count.
  function learnNote(learn, payload, now) {
    if (!learn || learnDone(learn)) return learn;
    var note = eventNote(payload);
    if (!isMidiNote(note)) return learn;
    if (learn.last && learn.last.note === note && now - learn.last.time < SAME_HIT_MS) return learn;
    return withStep(learn, note, { note: note, time: now });
  }

  function learnSkip(learn) {
    if (!learn || learnDone(learn)) return learn;
    return withStep(learn, null, learn.last);
  }

  function capitalised(text) {
    return text.charAt(0).toUpperCase() + text.slice(1);
  }

  // What the learn dialog shows: the step line, whether Skip shows, one line a step
  // (its label and its value in bold), the warning and whether Save works.
  function learnView(learn) {
    var steps = CZDrumMap.LEARN_STEPS;
    var done = learnDone(learn);
    var canSave = steps.some(function (step) { return isMidiNote(own(learn.learned, step.role)); });
    return {
      step: done ? ALL_DONE : steps[learn.i].prompt + '.',
      skip: !done,
      lines: steps.map(function (step, k) {
        var note = own(learn.learned, step.role);
        var value = '';
        if (k < learn.i) value = isMidiNote(note) ? CZDrumMap.noteName(note) + ' (' + note + ')' : 'skipped';
        else if (k === learn.i) value = 'waiting';
        return { label: capitalised(CZDrumMap.LABEL[step.role]) + ': ', value: value, now: k === learn.i };
      }),
      warn: CZDrumMap.sharedNotes(learn.learned),
      canSave: canSave,
      saveTitle: canSave ? '' : SAVE_FIRST
    };
  }

  return Object.freeze({
    KIT_STORE: KIT_STORE,
    LEARNED_NAME: LEARNED_NAME,
    GM_CHOSEN: GM_CHOSEN,
    NO_BRIDGE_LEARN: NO_BRIDGE_LEARN,
    readKits: readKits,
    withKit: withKit,
    usableKits: usableKits,
    listedKit: listedKit,
    kitView: kitView,
    fromBase64: fromBase64,
    pickedFile: pickedFile,
    readKitBytes: readKitBytes,
    learnStart: learnStart,
    learnNote: learnNote,
    learnSkip: learnSkip,
    learnView: learnView
  });
})();
