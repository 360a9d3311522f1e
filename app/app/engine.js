// Song engine: writes a whole arranged song from a style, a key, a tempo, a few
// feel settings and seeds. Every random choice comes from seeded streams so the
// same options give the same song note for note (Keep, Try another and reopening
// a project all depend on that).
var Engine = (function () {
  'use strict';

  // ---------------------------------------------------------------------------
  // Ticks, pitch names, scales

  var PPQ = 480;
  var STEP = 120;
  var BAR = 1920;

  var NOTE_NAMES = ['C', 'C#', 'D', 'Eb', 'E', 'F', 'F#', 'G', 'Ab', 'A', 'Bb', 'B'];

  var SCALES = {
    major: [0, 2, 4, 5, 7, 9, 11],
    minor: [0, 2, 3, 5, 7, 8, 10]
  };

  // ---------------------------------------------------------------------------
  // Small helpers

  function hasOwn(o, k) {
    return o !== null && o !== undefined && Object.prototype.hasOwnProperty.call(o, k);
  }

  // Records keyed by outside text are read through own properties only, so a
  // key such as "toString" or "__proto__" never reaches Object.prototype.
  function ownGet(o, k) {
    return hasOwn(o, k) ? o[k] : undefined;
  }

  // Copies an outside record's own keys without going through the "__proto__"
  // setter (a parsed JSON object may carry "__proto__" as an ordinary key).
  function copyOwn(src) {
    var out = {};
    if (src === null || typeof src !== 'object') return out;
    Object.keys(src).forEach(function (k) {
      Object.defineProperty(out, k, { value: src[k], writable: true, enumerable: true, configurable: true });
    });
    return out;
  }

  function deepFreeze(o) {
    Object.getOwnPropertyNames(o).forEach(function (k) {
      var v = o[k];
      if (v !== null && typeof v === 'object') deepFreeze(v);
    });
    return Object.freeze(o);
  }

  function clamp(v, lo, hi) {
    return Math.max(lo, Math.min(hi, v));
  }

  function mod12(n) {
    return ((n % 12) + 12) % 12;
  }

  function isFiniteNumber(x) {
    return typeof x === 'number' && isFinite(x);
  }

  // A seed that is not a finite number counts as 0 wherever it enters a stream
  // or seed arithmetic.
  function seedNum(x) {
    return isFiniteNumber(x) ? x : 0;
  }

  // Truncate and reduce modulo 2^32 (ToUint32 does exactly that).
  function u32(x) {
    return seedNum(x) >>> 0;
  }

  // ---------------------------------------------------------------------------
  // Seeded streams (Mulberry32)

  function rng(seed) {
    var state = u32(seed);
    return function draw() {
      state = (state + 0x6D2B79F5) >>> 0;
      var t = Math.imul(state ^ (state >>> 15), state | 1) >>> 0;
      t = (((t + (Math.imul(t ^ (t >>> 7), t | 61) >>> 0)) >>> 0) ^ t) >>> 0;
      return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
  }

  // Always exactly one draw, even for a list of one: later draws depend on it.
  function pick(r, list) {
    return list[Math.floor(r() * list.length)];
  }

  function wpick(r, pairs) {
    var total = 0;
    for (var i = 0; i < pairs.length; i++) total += pairs[i][1];
    var x = r() * total;
    for (var j = 0; j < pairs.length; j++) {
      x -= pairs[j][1];
      if (x < 0) return pairs[j][0];
    }
    return pairs[pairs.length - 1][0];
  }

  // 32-bit FNV-1a over UTF-16 code units.
  function hashStr(text) {
    var h = 2166136261;
    for (var i = 0; i < text.length; i++) {
      h = Math.imul(h ^ text.charCodeAt(i), 16777619) >>> 0;
    }
    return h >>> 0;
  }

  // ---------------------------------------------------------------------------
  // Chord symbols

  var NUMERALS = { I: 0, II: 2, III: 4, IV: 5, V: 7, VI: 9, VII: 11 };

  // Longest numeral first so "VII" is never read as "V" + "II"; "." stops at a
  // line break, so a symbol holding one after its numeral does not parse.
  var ROMAN_RE = /^([b#]?)(VII|VI|IV|V|III|II|I|vii|vi|iv|v|iii|ii|i)([\u00b0\u00f8+]?)(.*)$/;

  var DIM = '\u00b0';
  var HALF_DIM = '\u00f8';

  var romanCache = new Map();

  function triadOf(deco, minor) {
    if (deco === DIM) return { tones: [0, 3, 6], quality: 'dim' };
    if (deco === HALF_DIM) return { tones: [0, 3, 6], quality: 'm7b5' };
    if (deco === '+') return { tones: [0, 4, 8], quality: 'aug' };
    return minor ? { tones: [0, 3, 7], quality: 'm' } : { tones: [0, 4, 7], quality: '' };
  }

  function addedTones(suffix, deco) {
    switch (suffix) {
      case 'maj7': return { tones: [11], text: 'maj7' };
      case 'maj9': return { tones: [11, 14], text: 'maj9' };
      case '7':
        if (deco === DIM) return { tones: [9], text: '7' };
        if (deco === HALF_DIM) return { tones: [], text: '' };
        return { tones: [10], text: '7' };
      case '9': return { tones: [10, 14], text: '9' };
      case '7b9': return { tones: [10, 13], text: '7b9' };
      case 'add9': return { tones: [14], text: 'add9' };
      case '6': return { tones: [9], text: '6' };
      default: return { tones: [], text: '' };
    }
  }

  function parseRoman(sym) {
    var hit = romanCache.get(sym);
    if (hit) return hit;
    var m = typeof sym === 'string' ? ROMAN_RE.exec(sym) : null;
    if (!m) throw new Error('bad chord ' + sym);
    var acc = m[1];
    var numeral = m[2];
    var deco = m[3];
    var suffix = m[4];
    var root = mod12(NUMERALS[numeral.toUpperCase()] + (acc === 'b' ? -1 : acc === '#' ? 1 : 0));
    var triad = triadOf(deco, numeral !== numeral.toUpperCase());
    var tones = triad.tones;
    var quality = triad.quality;
    if (suffix.indexOf('sus2') === 0) {
      tones = [0, 2, 7];
      quality = 'sus2';
      suffix = suffix.slice(4);
    } else if (suffix.indexOf('sus4') === 0) {
      tones = [0, 5, 7];
      quality = 'sus4';
      suffix = suffix.slice(4);
    }
    var added = addedTones(suffix, deco);
    tones = tones.concat(deco === HALF_DIM ? [10] : [], added.tones);
    var rec = Object.freeze({ sym: sym, root: root, tones: Object.freeze(tones), quality: quality + added.text });
    romanCache.set(sym, rec);
    return rec;
  }

  // The parsed chord, or null for a symbol outside the grammar.
  function tryParseRoman(sym) {
    try {
      return parseRoman(sym);
    } catch (e) {
      return null;
    }
  }

  function chordName(key, sym) {
    var c = parseRoman(sym);
    return NOTE_NAMES[mod12(key + c.root)] + c.quality;
  }

  function pcsOf(key, sym) {
    var c = parseRoman(sym);
    return c.tones.map(function (t) { return mod12(key + c.root + t); });
  }

  var COLOURED_MARKS = ['7', '9', '6', 'maj', 'sus', 'add', DIM, HALF_DIM, '+'];

  // Turns a plain triad into the seventh chord a jazzier style would play.
  function colorize(sym, mode) {
    for (var i = 0; i < COLOURED_MARKS.length; i++) {
      if (sym.indexOf(COLOURED_MARKS[i]) !== -1) return sym;
    }
    var c = parseRoman(sym);
    if (c.quality === 'm') return sym + '7';
    if (c.root === 7) return sym + '7';
    if (mode === 'minor' && sym.charAt(0) === 'b' && c.root === 10) return sym;
    return sym + 'maj7';
  }

  var DEGREE_SYMBOLS = {
    major: ['I', 'ii', 'iii', 'IV', 'V', 'vi', 'vii' + DIM],
    minor: ['i', 'ii' + DIM, 'bIII', 'iv', 'v', 'bVI', 'bVII']
  };

  // Old projects stored loops as scale degrees.
  function degToRoman(d, mode) {
    var list = mode === 'major' ? DEGREE_SYMBOLS.major : DEGREE_SYMBOLS.minor;
    return list[((d % 7) + 7) % 7];
  }

  function chordLabel(key, mode, sym) {
    return chordName(key, typeof sym === 'number' ? degToRoman(sym, mode) : sym);
  }

  // ---------------------------------------------------------------------------
  // Style table

  var GENRES = {
    trap: { name: 'Trap', bpm: 140, range: [130, 160], half: true, mode: 'minor', sev: false, swing: 50, drums: 'trap', bass: '808', comp: 'pad', form: 'hiphop', acoustic: false },
    hiphop: { name: 'Boom Bap', bpm: 90, range: [85, 100], half: false, mode: 'minor', sev: true, swing: 58, drums: 'boombap', bass: 'follow', comp: 'stab', form: 'hiphop', acoustic: false },
    rnb: { name: 'R&B', bpm: 72, range: [60, 115], half: false, mode: 'minor', sev: true, swing: 62, drums: 'rnb', bass: 'rnb', comp: 'pad', form: 'pop', acoustic: false },
    pop: { name: 'Pop', bpm: 118, range: [95, 130], half: false, mode: 'major', sev: false, swing: 50, drums: 'pop', bass: 'eighths', comp: 'quarter', form: 'pop', acoustic: false },
    house: { name: 'House', bpm: 124, range: [120, 128], half: false, mode: 'minor', sev: true, swing: 54, drums: 'house', bass: 'offbeat', comp: 'offbeat', form: 'edm', acoustic: false },
    lofi: { name: 'Lo-fi', bpm: 75, range: [60, 90], half: false, mode: 'major', sev: true, swing: 60, drums: 'lofi', bass: 'lofi', comp: 'pad', form: 'loop', acoustic: false, loose: true },
    rock: { name: 'Rock', bpm: 124, range: [110, 140], half: false, mode: 'major', sev: false, swing: 50, drums: 'rock', bass: 'eighths', comp: 'eighths', form: 'band', acoustic: true },
    country: { name: 'Country', bpm: 104, range: [90, 130], half: false, mode: 'major', sev: false, swing: 50, drums: 'country', bass: 'rootfifth', comp: 'strum', form: 'band', acoustic: true },
    reggaeton: { name: 'Reggaeton', bpm: 95, range: [88, 100], half: false, mode: 'minor', sev: false, swing: 50, drums: 'reggaeton', bass: 'follow', comp: 'dembow', form: 'pop', acoustic: false },
    afrobeats: { name: 'Afrobeats', bpm: 105, range: [95, 115], half: false, mode: 'major', sev: true, swing: 52, drums: 'afrobeats', bass: 'afro', comp: 'afro', form: 'afro', acoustic: false }
  };

  var RECS = {
    trap: { drums: 'Battery 4', bass: 'Massive X (808 / sub patch)', chords: 'Kontakt (strings or piano)', melody: 'Mai Tai or FM8 (bell / pluck)' },
    hiphop: { drums: 'Maschine 3 (boom bap kit)', bass: 'Kontakt (electric bass)', chords: 'Kontakt (piano / Rhodes)', melody: 'Presence XT (flute / vibes)' },
    rnb: { drums: 'Battery 4', bass: 'Massive X (sub bass)', chords: 'Kontakt (electric piano)', melody: 'Mai Tai (soft lead)' },
    pop: { drums: 'Battery 4', bass: 'Massive X (pluck bass)', chords: 'Presence XT (grand piano)', melody: 'Mai Tai (bright lead)' },
    house: { drums: 'Impact XT', bass: 'Massive (house bass)', chords: 'Massive X (chord stab)', melody: 'FM8 (lead)' },
    lofi: { drums: 'Maschine 3 (dusty kit)', bass: 'Kontakt (upright / electric bass)', chords: 'Kontakt (Rhodes / keys)', melody: 'FM8 (soft bell)' },
    rock: { drums: 'Battery 4 (acoustic kit)', bass: 'Kontakt (electric bass)', chords: 'Kontakt (guitar) or Presence XT', melody: 'Massive X (lead)' },
    country: { drums: 'Battery 4 (acoustic kit)', bass: 'Kontakt (electric bass)', chords: 'Presence XT (acoustic guitar / piano)', melody: 'Kontakt (fiddle / steel / piano)' },
    reggaeton: { drums: 'Battery 4', bass: 'Massive X (round sub)', chords: 'Kontakt (pluck / piano)', melody: 'Mai Tai (lead)' },
    afrobeats: { drums: 'Battery 4', bass: 'Massive X (melodic bass)', chords: 'Kontakt (electric piano)', melody: 'FM8 (bell / marimba)' }
  };

  // Palettes: [loop, weight] in the order a weighted pick walks them.
  function palette(text) {
    return text.split(';').map(function (entry) {
      var words = entry.trim().split(/\s+/);
      return [words.slice(0, -1), Number(words[words.length - 1])];
    });
  }

  var LOOPS = {
    major: palette('I V vi IV 43; I vi IV V 17; vi V IV V 12; I V IV V 12; I IV vi V 11; I V vi iii 6; vi IV I V 14'),
    minor: palette('i bVI bIII bVII 30; i bVII bVI bVII 15; i bVI bVII i 15; i iv v i 10; i bVI iv V 10; i bIII bVII iv 10; iv bVI bVII i 10')
  };

  var STYLE_LOOPS = {
    trap: {
      minor: palette('i bVI bIII bVII 25; i i bVI bVI 20; i i iv iv 15; i i i i 6; i bVII bVI V 12; i i bII bII 7; i bVI iv V 12')
    },
    hiphop: {
      minor: palette('i7 i7 iv7 iv7 25; i7 bVImaj7 bVII i7 20; iv7 v7 i7 i7 15; bVImaj7 bVII7 i7 i7 15; i7 bVII bVImaj7 v7 15')
    },
    rnb: {
      major: palette('IVmaj7 iii7 ii7 Imaj7 20; ii7 V7 Imaj7 Imaj7 20; Imaj7 vi7 ii7 V7 20; IVmaj7 V7 iii7 vi7 20; vi9 IVmaj7 Imaj7 V 20'),
      minor: palette('i7 iv7 bVIImaj7 bIIImaj7 25; bVImaj7 v7 i7 i7 20; i9 bVImaj7 ii\u00f87 V7b9 15; iv9 bVII9 bIIImaj7 bVImaj7 20; i7 bVII bVImaj7 V7 20')
    },
    rock: {
      major: palette('I IV I V 15; I bVII IV I 20; I V vi IV 15; I IV bVII IV 15; vi IV I V 10; I IV V V 15')
    },
    country: {
      major: palette('I IV I V 25; I IV V I 20; I V vi IV 20; I vi IV V 15; IV I V vi 10; I I IV V 10')
    },
    house: {
      minor: palette('i7 bVImaj7 bIIImaj7 bVII 25; i7 i7 iv7 iv7 20; i9 i9 bVImaj7 bVImaj7 15; i7 bIIImaj7 bVII iv7 15; iv7 bVImaj7 bVII i7 15; i7 bVII bVImaj7 bVII 10')
    },
    lofi: {
      major: palette('ii7 V7 Imaj7 vi7 25; IVmaj7 iii7 ii7 Imaj7 20; Imaj7 vi7 ii7 V7 15; IVmaj7 V7 iii7 vi7 20; vi9 ii9 V7 Imaj9 20'),
      minor: palette('bVImaj7 i7 V7 i7 25; i9 iv9 bVIImaj7 bIIImaj7 25; iv7 v7 i7 i7 20; bVImaj7 bVII i9 i9 30')
    },
    reggaeton: {
      minor: palette('i bVI bIII bVII 40; i bVII bVI bVII 20; i iv bVII bIII 25; i i bVI bVI 15')
    },
    afrobeats: {
      major: palette('IVmaj7 V iii7 vi7 25; Imaj7 vi7 ii7 V 25; vi7 ii7 V Imaj7 20; Imaj7 Imaj7 IVmaj7 IVmaj7 15; ii7 V Imaj7 IVmaj7 15'),
      minor: palette('i7 iv7 bVII7 bIIImaj7 30; i7 i7 iv7 iv7 25; bVImaj7 bVII i7 i7 25; i7 bIIImaj7 bVImaj7 bVII 20')
    }
  };

  var PRE_LOOPS = {
    major: palette('IV V IV V 25; ii IV V V 25; vi IV ii V 25; IV IV V V 25'),
    minor: palette('bVI bVII bVI bVII 30; iv bVI bVII V 25; bVI bVI bVII bVII 25; iv iv V V 20')
  };

  var BRIDGE_LOOPS = {
    major: palette('vi IV I V 30; IV V vi vi 25; ii V iii vi 20; bVI bVII I I 25'),
    minor: palette('bVI bVII bIII bIII 30; iv bVII bIII bVI 25; bVI V i i 25; bII bII V V 20')
  };

  function choice(id, label, loop) {
    return { id: id, label: label, r: loop.split(' ') };
  }

  var PROG_CHOICES = {
    major: [
      choice('pop', 'Pop anthem', 'I V vi IV'),
      choice('sad-pop', 'Emotional', 'vi IV I V'),
      choice('fifties', 'Doo-wop', 'I vi IV V'),
      choice('rise', 'Uplifting', 'IV I V vi'),
      choice('country', 'Country road', 'I IV I V'),
      choice('rock', 'Rock (\u266dVII)', 'I bVII IV I'),
      choice('jazz', 'Smooth (ii\u2013V\u2013I)', 'ii7 V7 Imaj7 Imaj7'),
      choice('neo', 'Neo-soul', 'IVmaj7 iii7 ii7 Imaj7'),
      choice('royal', 'Royal road', 'IVmaj7 V7 iii7 vi7')
    ],
    minor: [
      choice('trap', 'Dark trap', 'i bVI bIII bVII'),
      choice('epic', 'Epic', 'i bVI iv V'),
      choice('drill', 'Drill / cinematic', 'i bVII bVI bVII'),
      choice('classic', 'Classic minor', 'i iv v i'),
      choice('hopeful', 'Hopeful', 'bVI bVII i i'),
      choice('two', 'Two-chord vamp', 'i i bVI bVI'),
      choice('rnb', 'Late-night R&B', 'iv9 bVII9 bIIImaj7 bVImaj7'),
      choice('house', 'Deep house', 'i7 bIIImaj7 bVII iv7'),
      choice('andalusian', 'Andalusian', 'i bVII bVI V')
    ]
  };

  function styleRow(genre) {
    var g = ownGet(GENRES, genre);
    if (!g) throw new Error('unknown style ' + genre);
    return g;
  }

  function colourLoop(loop, mode, sev) {
    return sev ? loop.map(function (s) { return colorize(s, mode); }) : loop.slice();
  }

  function sameLoop(a, b) {
    if (a.length !== b.length) return false;
    for (var i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
    return true;
  }

  // Draws a four-chord loop for the style, steering away from `avoid` for up to
  // ten tries; the eleventh draw is taken as drawn. Always a new list.
  function pickLoop(r, genre, mode, sev, avoid) {
    var own = ownGet(ownGet(STYLE_LOOPS, genre), mode);
    var pal = own || LOOPS[mode];
    var colour = !own && sev;
    for (var i = 0; i < 10; i++) {
      var loop = colour ? colourLoop(wpick(r, pal), mode, true) : wpick(r, pal);
      if (!avoid || !sameLoop(loop, avoid)) return loop.slice();
    }
    return wpick(r, pal).slice();
  }

  // A hand-picked loop counts only when it is a non-empty list of whole numbers
  // (scale degrees from old projects) or of symbols the parser accepts.
  function handPickedLoop(value, mode) {
    if (!Array.isArray(value) || value.length === 0) return null;
    if (value.every(function (d) { return Number.isInteger(d); })) {
      return value.map(function (d) { return degToRoman(d, mode); });
    }
    if (value.every(function (s) { return typeof s === 'string' && tryParseRoman(s) !== null; })) {
      return value.slice();
    }
    return null;
  }

  // Which loop each section type plays.
  var LOOP_OF_TYPE = {
    intro: 'verse', verse: 'verse', build: 'verse',
    chorus: 'chorus', post: 'chorus', drop: 'chorus', outro: 'chorus',
    pre: 'pre',
    bridge: 'bridge', breakdown: 'bridge'
  };

  function progFor(loops, type) {
    return loops[LOOP_OF_TYPE[type]];
  }

  // ---------------------------------------------------------------------------
  // Song form

  var TEMPLATES = {
    chorusFirst: 'intro 4, chorus 8, verse 16, chorus 8, verse 16, chorus 8, outro 4',
    verseFirst: 'intro 4, verse 16, chorus 8, verse 16, chorus 8, bridge 8, chorus 8, outro 4',
    edm: 'intro 16, verse 16, build 8, drop 16, breakdown 8, build 8, drop 16, outro 8',
    loop: 'intro 4, verse 16, chorus 8, verse 16, chorus 8, outro 4',
    afro: 'intro 4, chorus 8, verse 16, chorus 8, verse 16, chorus 8, chorus 8, outro 4',
    band: 'intro 4, verse 16, chorus 8, verse 16, chorus 8, bridge 8, chorus 8, outro 4',
    vpc: 'intro 4, verse 8, pre 4, chorus 8, verse 8, pre 4, chorus 8, bridge 8, chorus 8, outro 4',
    vc: 'intro 4, verse 16, chorus 8, verse 16, chorus 8, bridge 8, chorus 8, outro 4',
    first: 'chorus 8, verse 8, pre 4, chorus 8, verse 8, pre 4, chorus 8, bridge 8, chorus 8, outro 4',
    post: 'intro 4, verse 8, pre 4, chorus 8, post 4, verse 8, pre 4, chorus 8, post 4, bridge 8, chorus 8, post 4'
  };

  var POP_TEMPLATES = [['vpc', 35], ['vc', 25], ['first', 20], ['post', 20]];

  var FULL_MIN_SECONDS = 160;
  var FULL_MAX_SECONDS = 225;

  // A fresh list each call, so later steps may change its entries.
  function templateForm(name) {
    return TEMPLATES[name].split(', ').map(function (entry) {
      var words = entry.split(' ');
      return { type: words[0], bars: Number(words[1]) };
    });
  }

  function isPeak(type) {
    return type === 'chorus' || type === 'drop';
  }

  function pickTemplate(r, family, chorusFirstBias) {
    if (family === 'hiphop') return r() < 0.3 + chorusFirstBias ? 'chorusFirst' : 'verseFirst';
    if (family === 'edm' || family === 'loop' || family === 'afro' || family === 'band') return family;
    return wpick(r, POP_TEMPLATES);
  }

  // Up to the second chorus (or drop), without bridges and breakdowns, then an outro.
  function shortForm(form, edm) {
    var first = -1;
    var end = -1;
    for (var i = 0; i < form.length && end < 0; i++) {
      if (!isPeak(form[i].type)) continue;
      if (first < 0) first = i;
      else end = i;
    }
    if (end < 0) end = first;
    var taken = form.slice(0, end + 1).filter(function (e) { return e.type !== 'bridge' && e.type !== 'breakdown'; });
    var verses = taken.filter(function (e) { return e.type === 'verse'; });
    if (taken.length > 1 && taken[1].type === 'verse' && verses.length > 1) {
      verses.forEach(function (e) { e.bars = 8; });
    }
    taken.push({ type: 'outro', bars: edm ? 8 : 4 });
    return taken;
  }

  function formSeconds(form, bpm) {
    var bars = form.reduce(function (sum, e) { return sum + e.bars; }, 0);
    return bars * 240 / bpm;
  }

  function growForm(form, edm) {
    for (var i = 0; i < form.length; i++) {
      if (form[i].type === 'verse' && form[i].bars === 8) {
        form[i].bars = 16;
        return;
      }
    }
    var type = edm ? 'drop' : 'chorus';
    for (var j = form.length - 1; j >= 0; j--) {
      if (form[j].type === type) {
        form.splice(j + 1, 0, { type: type, bars: 8 });
        return;
      }
    }
  }

  // False when there is nothing left to shrink.
  function shrinkForm(form) {
    for (var i = form.length - 1; i >= 0; i--) {
      if (form[i].type === 'verse' && form[i].bars === 16) {
        form[i].bars = 8;
        return true;
      }
    }
    for (var j = 0; j < form.length; j++) {
      if (form[j].type === 'bridge' || form[j].type === 'breakdown') {
        form.splice(j, 1);
        return true;
      }
    }
    return false;
  }

  // Aims a full song at 160 to 225 seconds at the layout tempo.
  function fullForm(form, bpm, edm) {
    for (var g = 0; g < 6 && formSeconds(form, bpm) < FULL_MIN_SECONDS; g++) growForm(form, edm);
    for (var s = 0; s < 6 && formSeconds(form, bpm) > FULL_MAX_SECONDS; s++) {
      if (!shrinkForm(form)) break;
    }
    return form;
  }

  function buildForm(r, g, structure, bpm, chorusFirstBias) {
    if (structure === 'loop') return [{ type: 'chorus', bars: 8 }];
    var form = templateForm(pickTemplate(r, g.form, chorusFirstBias));
    var edm = g.form === 'edm';
    return structure === 'short' ? shortForm(form, edm) : fullForm(form, bpm, edm);
  }

  function sectionsOf(form) {
    var start = 0;
    var counts = {};
    return form.map(function (e) {
      counts[e.type] = (counts[e.type] || 0) + 1;
      var sec = { type: e.type, start: start, bars: e.bars, n: counts[e.type] };
      start += e.bars;
      return sec;
    });
  }

  // Position of the last chorus or drop, or -1.
  function lastPeak(sections) {
    var last = -1;
    sections.forEach(function (sec, i) { if (isPeak(sec.type)) last = i; });
    return last;
  }

  function formText(form) {
    return form.map(function (e) { return e.type + ' ' + e.bars; }).join(', ');
  }

  // ---------------------------------------------------------------------------
  // Bar chords

  function pushPairs(text) {
    return text.split('; ').map(function (pair) { return pair.split(' '); });
  }

  // The two chords that lead into a chord, by that chord's root.
  var PUSH_TABLE = {
    major: { 0: pushPairs('IV V; ii V; bVI bVII'), 9: pushPairs('IV V; ii V'), 5: pushPairs('I I7; vi I7'), 7: pushPairs('IV ii; vi ii'), 2: pushPairs('IV VI7') },
    minor: { 0: pushPairs('bVI bVII; iv V'), 8: pushPairs('bVII bIII; iv bIII'), 5: pushPairs('bVI i; bVII i'), 10: pushPairs('iv bVI; bVI iv'), 3: pushPairs('bVI bVII') }
  };

  function pushInto(r, mode, targetSym) {
    var table = mode === 'major' ? PUSH_TABLE.major : PUSH_TABLE.minor;
    var pairs = ownGet(table, parseRoman(targetSym).root);
    return pairs ? pick(r, pairs).slice() : null;
  }

  // Borrowed and secondary-dominant chords that may replace `cur` before `fol`.
  // A rule with two choices draws at the moment it matches.
  function surpriseOptions(r, mode, curSym, folSym) {
    var cur = parseRoman(curSym);
    var fol = parseRoman(folSym);
    var out = [];
    if (mode === 'major') {
      if (folSym.replace(/[0-9]/g, '').replace(/maj/g, '') === 'vi' && cur.root !== 9) out.push('III7');
      if (fol.root === 5 && cur.root === 0) out.push('I7');
      if (fol.root === 7 && cur.root !== 7) out.push('II7');
      if (cur.root === 5 && cur.quality.charAt(0) !== 'm') out.push('iv');
      if (fol.root === 0 && cur.root !== 0) out.push(pick(r, ['bVI', 'bVII']));
    } else {
      if (fol.root === 0 && (cur.root === 7 || cur.root === 10)) out.push(pick(r, ['V', 'V7']));
      if (cur.root === 5 && cur.quality.charAt(0) === 'm') out.push('IV');
      if (cur.root === 8) out.push('bII');
    }
    return out;
  }

  // The order in which the browser's TimSort leaves a short list when its
  // comparator answers draw - 0.5: one natural run, then binary insertion, one
  // draw per comparison. Written out so the draws do not depend on the engine
  // that runs it.
  function drawnOrder(r, items) {
    var a = items.slice();
    if (a.length < 2) return a;
    var falling = r() < 0.5;
    var run = 2;
    while (run < a.length) {
      var d = r();
      if (falling ? d < 0.5 : d >= 0.5) run++;
      else break;
    }
    if (falling) a = a.slice(0, run).reverse().concat(a.slice(run));
    for (var k = run; k < a.length; k++) {
      var item = a[k];
      var lo = 0;
      var hi = k;
      while (lo < hi) {
        var mid = lo + Math.floor((hi - lo) / 2);
        if (r() < 0.5) hi = mid;
        else lo = mid + 1;
      }
      a.splice(k, 1);
      a.splice(lo, 0, item);
    }
    return a;
  }

  function surpriseBudget(adv) {
    return adv < 0.3 ? 0 : adv < 0.72 ? 1 : 2;
  }

  function surprise(r, prog, mode, adv, nextFirst) {
    var out = prog.slice();
    var budget = surpriseBudget(adv);
    var replaced = 0;
    var positions = [];
    for (var p = 1; p < prog.length; p++) positions.push(p);
    var order = drawnOrder(r, positions);
    for (var c = 0; c < order.length && replaced < budget; c++) {
      var i = order[c];
      var following = i < out.length - 1 ? out[i + 1] : nextFirst;
      var options = surpriseOptions(r, mode, out[i], following);
      if (options.length === 0) continue;
      out[i] = pick(r, options);
      replaced++;
    }
    return out;
  }

  var SURPRISE_TYPES = { pre: true, chorus: true, bridge: true, drop: true, post: true, verse: true };

  function surprisesAllowed(ctx, sec) {
    var calm = (sec.type === 'verse' && sec.n === 1) || sec.type === 'intro' || sec.type === 'outro' || ctx.isLoop;
    if (calm || !hasOwn(SURPRISE_TYPES, sec.type)) return false;
    if (sec.type === 'verse' && ctx.pickedVerse) return false;
    return !(sec.type === 'chorus' && ctx.pickedChorus);
  }

  // A pre-chorus always leans into what follows; a verse right before a chorus
  // does so about a third of the time.
  function sectionPush(ctx, rS, sec, next, following) {
    var push = null;
    if (sec.type === 'pre') push = pushInto(rS, ctx.mode, following);
    else if (sec.type === 'verse' && next && next.type === 'chorus' && rS() < 0.35) push = pushInto(rS, ctx.mode, following);
    return push && ctx.g.sev ? push.map(function (s) { return colorize(s, ctx.mode); }) : push;
  }

  function sectionChords(ctx, rS, sec, base, following, push) {
    var bars = [];
    for (var b = 0; b < sec.bars; b += 8) {
      var len = Math.min(8, sec.bars - b);
      var chunk = [];
      for (var k = 0; k < len; k++) chunk.push(base[(b + k) % base.length]);
      if (surprisesAllowed(ctx, sec)) {
        var adv = sec.type === 'verse' ? ctx.adv * 0.5 : ctx.adv;
        if (push && b + len >= sec.bars && len > 1) {
          chunk = surprise(rS, chunk.slice(0, len - 1), ctx.mode, adv, push[0]).concat([chunk[len - 1]]);
        } else {
          chunk = surprise(rS, chunk, ctx.mode, adv, following);
        }
      }
      chunk.forEach(function (sym) { bars.push([{ sym: sym, at: 0, len: 16 }]); });
    }
    if (push) bars[bars.length - 1] = [{ sym: push[0], at: 0, len: 8 }, { sym: push[1], at: 8, len: 8 }];
    return bars;
  }

  var OVERRIDE_KEY = /^(\d+)(?:\.(\d))?$/;

  // Chords picked by hand on the chord strip, keyed "bar" or "bar.slot". They
  // change only the symbol and take no draws.
  function applyOverrides(barChord, overrides) {
    if (overrides === null || typeof overrides !== 'object') return;
    Object.keys(overrides).forEach(function (key) {
      var m = OVERRIDE_KEY.exec(key);
      var sym = overrides[key];
      if (!m || typeof sym !== 'string') return;
      var bar = parseInt(m[1], 10);
      var slot = m[2] === undefined ? 0 : Number(m[2]);
      var entry = bar < barChord.length ? barChord[bar][slot] : undefined;
      if (!entry || tryParseRoman(sym) === null) return;
      entry.sym = sym;
    });
  }

  // The chord sounding at step s of bar b.
  function chordAt(barChord, b, s) {
    var entries = barChord[b];
    var hit = entries[0];
    for (var i = 0; i < entries.length; i++) if (entries[i].at <= s) hit = entries[i];
    return hit.sym;
  }

  // ---------------------------------------------------------------------------
  // Arrangement: which kinds play in which section

  function plays(drums, bass, chords, keys, pad, melody, counter, arp, perc) {
    return { drums: drums, bass: bass, chords: chords, keys: keys, pad: pad, melody: melody, counter: counter, arp: arp, perc: perc };
  }

  var PLAYS = {
    intro: plays('part', 0, 1, 0, 1, 0, 0, 0, 0),
    verse: plays('main', 1, 1, 1, 0, 1, 0, 0, 0),
    pre: plays('build', 1, 1, 1, 1, 1, 0, 1, 1),
    chorus: plays('full', 1, 1, 1, 1, 1, 1, 1, 1),
    post: plays('full', 1, 1, 1, 1, 1, 1, 1, 1),
    bridge: plays('half', 1, 1, 1, 1, 1, 0, 0, 0),
    build: plays('build', 0, 1, 0, 1, 0, 0, 1, 0),
    drop: plays('full', 1, 1, 1, 1, 1, 1, 1, 1),
    breakdown: plays(0, 0, 1, 0, 1, 1, 0, 1, 0),
    outro: plays('part', 1, 1, 0, 1, 0, 0, 0, 0)
  };

  // What a kind plays in a section: the drum mode for drums, else 1 or 0.
  function on(sec, kind, isLoop) {
    var v = PLAYS[sec.type][kind];
    if (sec.type === 'verse' && sec.n > 1 && (kind === 'perc' || kind === 'pad' || kind === 'arp')) v = 1;
    if (sec.type === 'chorus' && sec.n === 1 && kind === 'counter') v = 0;
    if (isLoop) v = kind === 'counter' ? 1 : (v || 1);
    return v;
  }

  // ---------------------------------------------------------------------------
  // Note lists of the phases

  // One list per kind of part, made when the kind gets its first note. The
  // append order matters: humanising walks each list in it before the sort.
  function noteList(ctx, kind) {
    var list = ctx.lists.get(kind);
    if (!list) {
      list = [];
      ctx.lists.set(kind, list);
    }
    return list;
  }

  function addNote(ctx, kind, t, d, n, v) {
    noteList(ctx, kind).push({ t: t, d: d, n: n, v: v });
  }

  // ---------------------------------------------------------------------------
  // Drum patterns

  // General MIDI drum notes.
  var DRUM = deepFreeze({
    kick: 36, rim: 37, snare: 38, clap: 39, hat: 42, pedal: 44, open: 46, crash: 49, ride: 51,
    tamb: 54, cowbell: 56, conga: 63, congaLo: 64, maracas: 70, shaker: 82
  });

  // Sixteen cells per grid: "x" a hit, "o" a ghost hit, "." a rest.
  function grids(text) {
    return text.split(' ');
  }

  // Where a field lists several grids a song picks one, in this order.
  var KITS = deepFreeze({
    pop: {
      kick: grids('x.......x....... x.......x.x..... x......xx....... x.....x.x....... x.......x..x.... x..x....x.......'),
      snare: grids('....x.......x...'),
      hat: grids('x.x.x.x.x.x.x.x. x.x.x.x.x.x.x.xx x...x...x...x...'),
      hatChorus: grids('xxxxxxxxxxxxxxxx x.x.x.x.x.x.x.x. x.xxx.xxx.xxx.xx'),
      open: grids('..............x. ......x.......x. ................'),
      perc: grids('....x.......x... x.x.x.x.x.x.x.x. ..x...x...x...x.'),
      percNote: DRUM.tamb,
      clapOnSnare: true
    },
    boombap: {
      kick: grids('x.........x..... x......x..x..... x.........x....x x......x.xx..... x.x.......x..... x.....x...x..x..'),
      snare: grids('....x.......x... ....x..o....x... ....x.......x..o'),
      hat: grids('x.x.x.x.x.x.x.x. x.x.x.x.x.x.x.xx x.xxx.x.x.xxx.x.'),
      open: grids('..............x. ................ ......x.........'),
      perc: grids('..o....o..o...o. ...o..o......o.. .o....o...o.....'),
      percNote: DRUM.rim,
      clapEarly: true
    },
    trap: {
      kick: grids('x.........x..... x..........x.... x......x..x..... x.........x..x.. x.....x...x..... x..x......x..... x.......x.x....x x.x.......x..x..'),
      snare: grids('........x.......'),
      hat: grids('xxxxxxxxxxxxxxxx x.x.x.x.x.x.x.x. xxx.xxx.xxx.xxx. x.xxx.xxx.xxx.x.'),
      open: grids('................ ..............x. ......x.........'),
      perc: grids('......x.......x. ...x......x..... ..x...x......x..'),
      percNote: DRUM.rim,
      clap: true,
      rolls: true
    },
    rnb: {
      kick: grids('x..x..x...x..x.. x.....x...x..... x..x......x..x.. x.....x..x...... x..x....x.x.....'),
      snare: grids('........x.......'),
      hat: grids('x.x.x.x.x.x.x.x. xxxxxxxxxxxxxxxx x.xxx.x.x.xxx.x.'),
      open: grids('................ ..............x.'),
      perc: grids('..x...x...x...x. x.x.x.x.x.x.x.x. ..x..x....x..x..'),
      percNote: DRUM.maracas,
      ghost: grids('...o......o....o .o.....o.....o.. ......o...o....o'),
      clap: true,
      rolls: true
    },
    house: {
      kick: grids('x...x...x...x...'),
      snare: grids('................'),
      clapOnly: grids('....x.......x... ....x.......x..x ....x..x....x...'),
      hat: grids('..x...x...x...x. x.x.x.x.x.x.x.x. ..x..xx...x..xx.'),
      hatChorus: grids('xxxxxxxxxxxxxxxx x.xxx.xxx.xxx.xx'),
      open: grids('..x...x...x...x.'),
      perc: grids('xoxoxoxoxoxoxoxo oxooxoooxoooxooo ..o...o...o...o.'),
      percNote: DRUM.shaker,
      openOffbeats: true
    },
    lofi: {
      kick: grids('x.........x..... x......x..x..... x.........xx.... x.....x...x..... x..x......x.....'),
      snare: grids('....x.......x... ....x.......x..o ....x..o....x...'),
      hat: grids('x.x.x.x.x.x.x.x. x.x.x.x.x.x.x.xx x..xx.x.x..xx.x.'),
      open: grids('................ ..............x.'),
      perc: grids('..o...o...o...o. o.o.o.o.o.o.o.o. ...o......o.....'),
      percNote: DRUM.shaker,
      soft: 0.72
    },
    rock: {
      kick: grids('x.......x....... x.x.....x....... x.......x.x..... x.....x.x....... x.x.....x.x..... x..x....x.......'),
      snare: grids('....x.......x... ....x.......x.x.'),
      hat: grids('x.x.x.x.x.x.x.x. x...x...x...x...'),
      open: grids('................ ..............x.'),
      perc: grids('....x.......x... x.x.x.x.x.x.x.x.'),
      percNote: DRUM.tamb,
      rideChorus: true
    },
    country: {
      kick: grids('x.......x....... x.....x.x....... x.......x...x... x.......x.x.....'),
      snare: grids('....x.......x...'),
      train: grids('oooxoooooooxoooo o.oxo.o.o.oxo.o. oooxooxoooxxoooo'),
      hat: grids('x.x.x.x.x.x.x.x. x...x...x...x...'),
      open: grids('................'),
      perc: grids('x.x.x.x.x.x.x.x. ....x.......x...'),
      percNote: DRUM.tamb
    },
    reggaeton: {
      kick: grids('x...x...x...x...'),
      snare: grids('...x..x....x..x. ...x..x....x..xx ...x..x...xx..x.'),
      hat: grids('x.x.x.x.x.x.x.x. x.x.x.x.x.x.x.xx xxxxxxxxxxxxxxxx'),
      open: grids('................ ..............x.'),
      perc: grids('...x..x....x..x. ..x...x...x...x. .x...x...x...x..'),
      percNote: DRUM.rim
    },
    afrobeats: {
      kick: grids('x..x....x.x..... x..x....x.x...x. x.....x.x..x.... x..x..x.x.......'),
      snare: grids('...x..x......x.. ....x..x.....x.. ...x..x....x....'),
      hat: grids('x..x..x..x..x..x x.xx.xx.x.xx.xx. x.x.x.x.x.x.x.x.'),
      open: grids('................ ......x.......x.'),
      perc: grids('xoxoxoxoxoxoxoxo oxooxoooxoooxooo'),
      percNote: DRUM.shaker,
      conga: grids('..x..x.x..x...x. .x..x...x..x.x.. ..x...x..x..x.x.'),
      clapOnSnare: true
    }
  });

  var BIG_SECTIONS = { chorus: true, drop: true, post: true };
  // Kits whose last bar before a chorus may fall silent.
  var DROP_OUT_KITS = { trap: true, pop: true, rnb: true };
  // Four-on-the-floor kits keep their kick exactly as written.
  var STEADY_KICK_KITS = { house: true, reggaeton: true };
  var GHOST_SNARE_KITS = { boombap: true, lofi: true, rock: true, pop: true };

  var HALF_TIME_KICK = 'x.......x.......';
  var RIDE_ROW = 'x.x.x.x.x.x.x.x.';
  var ADDED_KICK_STEPS = [3, 7, 14];
  var GHOST_SNARE_STEPS = [7, 10, 15];
  var ROLL_STEPS = [6, 7, 12, 13, 14, 15];
  var LAST_BAR_ROLL_STEPS = [12, 14];
  var ROLL_SUBDIVISIONS = [2, 3, 4, 6];
  var FILL = [[12, 84], [13, 92], [14, 100], [15, 108]];
  var DRUM_LENGTH = 108;

  function isBig(sec) {
    return hasOwn(BIG_SECTIONS, sec.type);
  }

  // The grids a song plays throughout, drawn once in this order.
  function drumChoices(rD, kit) {
    var c = {};
    c.kickV = pick(rD, kit.kick);
    c.kickC = pick(rD, kit.kick);
    c.hatV = pick(rD, kit.hat);
    if (kit.hatChorus) c.hatC = pick(rD, kit.hatChorus);
    else c.hatC = rD() < 0.6 ? c.hatV : pick(rD, kit.hat);
    c.snare = pick(rD, kit.snare);
    c.open = pick(rD, kit.open);
    if (kit.clapOnly) c.clapOnly = pick(rD, kit.clapOnly);
    if (kit.train) c.train = pick(rD, kit.train);
    if (kit.conga) c.conga = pick(rD, kit.conga);
    c.perc = pick(rD, kit.perc);
    if (kit.ghost) c.ghost = pick(rD, kit.ghost);
    return c;
  }

  // The drummer of one song: its kit, stream, grids and the hits written so far.
  function drummer(ctx, rD) {
    var kit = KITS[ctx.g.drums];
    return { ctx: ctx, kitId: ctx.g.drums, kit: kit, r: rD, choice: drumChoices(rD, kit), hits: [] };
  }

  // A hit keeps its category (kick, snare, hats, perc) until it is routed.
  function drumHit(dr, cat, t, d, note, level) {
    dr.hits.push({ t: t, d: d, n: note, v: dr.ctx.vel(dr.kit.soft ? level * dr.kit.soft : level), cat: cat });
  }

  function drumRow(dr, t0, grid, cat, note, level, ghostLevel) {
    for (var s = 0; s < 16; s++) {
      var c = grid.charAt(s);
      if (c !== '.') drumHit(dr, cat, t0 + s * STEP + dr.ctx.sw(s), DRUM_LENGTH, note, c === 'x' ? level : ghostLevel);
    }
  }

  function kickBar(dr, sec, b, t0, mode, dropOut) {
    if (mode === 'half') {
      drumRow(dr, t0, HALF_TIME_KICK, 'kick', DRUM.kick, 108, 0);
      return;
    }
    if (mode === 'part' && b < sec.bars / 2) return;
    var ctx = dr.ctx;
    var grid = isBig(sec) ? dr.choice.kickC : dr.choice.kickV;
    var levels = [];
    for (var s = 0; s < 16; s++) levels.push(grid.charAt(s) !== '.' && !(dropOut && s >= 8) ? 114 : 0);
    if (ctx.adv > 0.6 && !hasOwn(STEADY_KICK_KITS, dr.kitId)) {
      ADDED_KICK_STEPS.forEach(function (step) {
        if (levels[step] === 0 && dr.r() < (ctx.adv - 0.6) * 0.5) levels[step] = 96;
      });
    }
    levels.forEach(function (level, step) {
      if (level > 0) drumHit(dr, 'kick', t0 + step * STEP + ctx.sw(step), DRUM_LENGTH, DRUM.kick, level);
    });
  }

  function snareBar(dr, sec, t0, dropOut) {
    var ctx = dr.ctx;
    var kit = dr.kit;
    var c = dr.choice;
    if (kit.clapOnly) {
      drumRow(dr, t0, c.clapOnly, 'snare', DRUM.clap, 104, 0);
    } else if (kit.train && !isBig(sec)) {
      drumRow(dr, t0, c.train, 'snare', DRUM.snare, 96, 44);
    } else if (!dropOut) {
      drumRow(dr, t0, c.snare, 'snare', DRUM.snare, 110, 48);
      if (kit.clap || kit.clapOnSnare || isBig(sec)) drumRow(dr, t0, c.snare, 'snare', DRUM.clap, 100, 0);
      if (kit.clapEarly) {
        for (var s = 0; s < 16; s++) {
          if (c.snare.charAt(s) === 'x') drumHit(dr, 'snare', Math.max(0, t0 + s * STEP - 12), DRUM_LENGTH, DRUM.clap, 90);
        }
      }
    }
    if (kit.ghost) drumRow(dr, t0, c.ghost, 'snare', DRUM.rim, 48, 42);
    if (ctx.adv > 0.5 && hasOwn(GHOST_SNARE_KITS, dr.kitId)) {
      GHOST_SNARE_STEPS.forEach(function (step) {
        if (dr.r() < (ctx.adv - 0.5) * 0.35) drumHit(dr, 'snare', t0 + step * STEP + ctx.sw(step), DRUM_LENGTH, DRUM.snare, 40);
      });
    }
  }

  // Steps that roll this bar: often in odd bars, sometimes in even ones, and a
  // closing roll at the end of the section.
  function rollSteps(dr, b, last) {
    var steps = [];
    if (b % 2 === 1) steps.push(pick(dr.r, ROLL_STEPS));
    else if (dr.r() < 0.25 + dr.ctx.adv * 0.3) steps.push(pick(dr.r, ROLL_STEPS));
    if (last) steps.push(pick(dr.r, LAST_BAR_ROLL_STEPS));
    return steps;
  }

  // Rolled hats sit on the grid: they are never swung.
  function rolledHats(dr, t0, grid, rolls) {
    for (var s = 0; s < 16; s++) {
      var roll = rolls.indexOf(s) !== -1;
      if (grid.charAt(s) === '.' && !roll) continue;
      var sub = roll ? pick(dr.r, ROLL_SUBDIVISIONS) : 1;
      var level = s % 4 === 0 ? 86 : 70;
      for (var k = 0; k < sub; k++) {
        drumHit(dr, 'hats', t0 + s * STEP + Math.round(k * STEP / sub), Math.round(STEP / sub) - 6, DRUM.hat,
          sub > 1 ? level - (sub - k) * 4 : level);
      }
    }
  }

  function hatBar(dr, sec, b, t0, mode, last) {
    var big = isBig(sec);
    var grid = big ? dr.choice.hatC : dr.choice.hatV;
    if (dr.kit.rideChorus && big) {
      drumRow(dr, t0, RIDE_ROW, 'hats', DRUM.ride, 92, 0);
    } else if (dr.kit.rolls && mode !== 'half') {
      rolledHats(dr, t0, grid, rollSteps(dr, b, last));
    } else if (!(sec.type === 'outro' && b < sec.bars / 2)) {
      for (var s = 0; s < 16; s++) {
        if (grid.charAt(s) === '.') continue;
        drumHit(dr, 'hats', t0 + s * STEP + dr.ctx.sw(s), DRUM_LENGTH, DRUM.hat, s % 4 === 0 ? 92 : s % 2 === 0 ? 74 : 62);
      }
    }
  }

  function openHatBar(dr, sec, t0) {
    if (dr.kit.openOffbeats && (isBig(sec) || sec.type === 'verse')) drumRow(dr, t0, dr.kit.open[0], 'hats', DRUM.open, 84, 0);
    else if (isBig(sec)) drumRow(dr, t0, dr.choice.open, 'hats', DRUM.open, 80, 0);
  }

  // A snare roll that tightens toward the section's end, or a fill into the
  // next section for the acoustic styles.
  function buildOrFill(dr, sec, b, t0, mode, last, next) {
    if (mode === 'build' && (sec.type === 'build' || b >= sec.bars - 2)) {
      var p = sec.type === 'build' ? b / sec.bars : 0.5 + (b - (sec.bars - 2)) * 0.25;
      var spacing = p < 0.25 ? 4 : p < 0.5 ? 2 : p < 0.75 ? 1 : 0.5;
      for (var s = 0; s < 16; s += spacing) drumHit(dr, 'snare', t0 + s * STEP, spacing * STEP - 8, DRUM.snare, 60 + p * 50);
    } else if (last && next !== null && sec.type !== 'outro' && dr.ctx.g.acoustic) {
      FILL.forEach(function (f) {
        drumHit(dr, 'snare', t0 + f[0] * STEP + dr.ctx.sw(f[0]), DRUM_LENGTH, DRUM.snare, f[1]);
      });
    }
  }

  // One bar of drums; `next` is the type of the following section or null.
  function drumBar(dr, sec, b, next) {
    var ctx = dr.ctx;
    var mode = on(sec, 'drums', ctx.isLoop);
    if (mode === 0) return;
    var t0 = (sec.start + b) * BAR;
    var last = b === sec.bars - 1;
    if (b === 0 && (isBig(sec) || (sec.type === 'verse' && sec.n > 1) || sec.type === 'bridge')) {
      drumHit(dr, 'hats', t0, 960, DRUM.crash, 104);
    }
    var dropOut = last && (next === 'chorus' || next === 'drop') && hasOwn(DROP_OUT_KITS, dr.kitId) && dr.r() < 0.6;
    kickBar(dr, sec, b, t0, mode, dropOut);
    if (mode === 'main' || mode === 'build' || mode === 'full' || (mode === 'half' && b % 2 === 1)) snareBar(dr, sec, t0, dropOut);
    hatBar(dr, sec, b, t0, mode, last);
    openHatBar(dr, sec, t0);
    buildOrFill(dr, sec, b, t0, mode, last, next);
    if (on(sec, 'perc', ctx.isLoop)) {
      drumRow(dr, t0, dr.choice.perc, 'perc', dr.kit.percNote, 72, 46);
      if (dr.kit.conga) drumRow(dr, t0, dr.choice.conga, 'perc', DRUM.conga, 74, 0);
    }
  }

  // Each hit goes to the split part of its category when that was asked for,
  // else to the one drums part, else nowhere.
  function routeDrums(ctx, hits) {
    hits.forEach(function (h) {
      var kind = ctx.roles.has(h.cat) ? h.cat : ctx.roles.has('drums') ? 'drums' : null;
      if (kind !== null) addNote(ctx, kind, h.t, h.d, h.n, h.v);
    });
  }

  function writeDrums(ctx, rD) {
    var dr = drummer(ctx, rD);
    ctx.sections.forEach(function (sec, i) {
      var next = i + 1 < ctx.sections.length ? ctx.sections[i + 1].type : null;
      for (var b = 0; b < sec.bars; b++) drumBar(dr, sec, b, next);
    });
    routeDrums(ctx, dr.hits);
    ctx.drumGrids = dr.choice;
  }

  // Phase 6: every drum hit, from the drums stream. The kick grids stay on the
  // context for the bass and the signature.
  function drumPhase(ctx) {
    writeDrums(ctx, rng(seedFor(ctx.seeds, 'drums')));
  }

  // ---------------------------------------------------------------------------
  // Chord comping: chords, keys, pad and arpeggio

  // A kind that is asked for and plays in the section.
  function writes(ctx, sec, kind) {
    return ctx.roles.has(kind) && Boolean(on(sec, kind, ctx.isLoop));
  }

  // (step, length) hits of a 16-step bar.
  function hits(text) {
    return text.split(' ').map(function (hit) { return hit.split(',').map(Number); });
  }

  var EIGHTHS_ROW = hits('0,2 2,2 4,2 6,2 8,2 10,2 12,2 14,2');

  // Four comping rhythms per style comp; a song plays one of them.
  var COMPS = deepFreeze({
    pad: [hits('0,16'), hits('0,8 8,8'), hits('0,6 6,10'), hits('0,12 12,4')],
    stab: [hits('0,6 10,4'), hits('0,2 6,2 10,4'), hits('0,3 7,2 10,2 14,2'), hits('0,8 10,2 12,4')],
    quarter: [hits('0,3 4,3 8,3 12,3'), hits('0,3 3,3 6,2 8,3 11,3 14,2'), hits('0,6 6,2 8,6 14,2'), hits('0,8 8,8')],
    offbeat: [hits('2,1 6,1 10,1 14,1'), hits('2,2 6,2 10,2 14,2'), hits('0,3 3,3 6,4 10,2 14,2'), hits('2,1 5,1 8,2 10,1 14,1')],
    eighths: [EIGHTHS_ROW, hits('0,4 4,4 8,4 12,4'), hits('0,2 2,2 4,4 8,2 10,2 12,4'), hits('0,6 6,2 8,6 14,2')],
    strum: [hits('0,6 6,2 8,6 14,2'), hits('0,4 4,2 6,2 8,4 12,2 14,2'), hits('0,8 8,4 12,4'), hits('0,4 6,2 8,4 12,2 14,2')],
    dembow: [hits('0,3 3,3 6,2 8,3 11,3 14,2'), hits('0,3 3,3 6,2 8,3 11,5'), hits('0,6 6,2 8,6 14,2'), hits('0,8 8,3 11,3 14,2')],
    afro: [hits('0,2 3,2 6,2 10,2 12,3'), hits('0,3 3,3 6,4 10,2 12,4'), hits('2,2 6,2 8,2 11,2 14,2'), hits('0,2 4,2 7,2 10,2 13,2')]
  });

  var KEYS_PATTERNS = deepFreeze([hits('0,2 3,1 6,2 10,2 14,2'), hits('2,2 6,2 10,2 14,2'), hits('0,3 6,2 8,3 14,2')]);

  // Indexes into the ascending voicing.
  var ARP_ORDERS = deepFreeze([[0, 1, 2, 3], [0, 2, 1, 3], [0, 1, 2, 1], [0, 2, 3, 2]]);

  // Sections whose chords are held for the whole bar.
  var HELD_CHORD_SECTIONS = { intro: true, bridge: true, breakdown: true, build: true, outro: true };
  var WHOLE_BAR_HIT = hits('0,16');
  var STRUM_TICKS = 14;

  // Close to the window's middle and, with a previous voicing, close to it
  // note by note.
  function voicingCost(notes, lo, hi, prev) {
    var sum = 0;
    for (var i = 0; i < notes.length; i++) sum += notes[i];
    var cost = Math.abs(sum / notes.length - (lo + hi) / 2) * 0.5;
    if (prev && prev.length > 0) {
      var move = 0;
      for (var j = 0; j < notes.length; j++) move += Math.abs(notes[j] - prev[Math.min(j, prev.length - 1)]);
      cost += 0.8 * move;
    }
    return cost;
  }

  // The chord as ascending MIDI notes within lo..hi. Works on its own copy of
  // the tones: the parsed record is shared by every caller.
  function voice(key, sym, lo, hi, prev, spread) {
    var c = parseRoman(sym);
    var rootPc = mod12(key + c.root);
    var tones = c.tones.map(mod12);
    if (tones.length > 4) tones = tones.filter(function (t) { return t !== 7; }).slice(0, 4);
    var best = null;
    var bestCost = Infinity;
    for (var k = 0; k < tones.length; k++) {
      for (var o = 2; o <= 7; o++) {
        var notes = tones.map(function (t, i) { return rootPc + t + o * 12 + (i < k ? 12 : 0); });
        notes.sort(function (a, b) { return a - b; });
        if (spread && notes.length >= 3) notes[0] -= 12;
        if (notes[0] < lo || notes[notes.length - 1] > hi) continue;
        var cost = voicingCost(notes, lo, hi, prev);
        if (cost < bestCost) {
          best = notes;
          bestCost = cost;
        }
      }
    }
    return best;
  }

  // The rhythm's hits, plus one on a mid-bar chord's first step when none
  // falls there; it lasts until the rhythm's next hit inside the chord.
  function chordHits(rhythm, at, end) {
    var out = rhythm.slice();
    var onStart = rhythm.some(function (h) { return h[0] === at; });
    if (at > 0 && !onStart) {
      var stop = end;
      for (var i = 0; i < rhythm.length; i++) {
        if (rhythm[i][0] > at && rhythm[i][0] < end) {
          stop = rhythm[i][0];
          break;
        }
      }
      out.push([at, stop - at]);
    }
    return out;
  }

  function compChords(cp, bar, entry, v) {
    var ctx = cp.ctx;
    var at = entry.at;
    var end = entry.at + entry.len;
    var rhythm = hasOwn(HELD_CHORD_SECTIONS, bar.sec.type) ? WHOLE_BAR_HIT : cp.rhythm;
    var strum = ctx.g.comp === 'strum' ? STRUM_TICKS : 0;
    chordHits(rhythm, at, end).forEach(function (h) {
      var s = h[0];
      if (s < at || s >= end) return;
      var len = Math.min(h[1], end - s);
      var vel = ctx.vel((70 + (s % 8 === 0 ? 8 : 0)) * bar.fade * bar.soft);
      v.forEach(function (n, i) {
        addNote(ctx, 'chords', bar.t0 + s * STEP + ctx.sw(s) + i * strum, len * STEP - 12, n, vel);
      });
    });
  }

  // Without a bass part the left hand carries the chord roots.
  function compKeys(cp, bar, entry) {
    var ctx = cp.ctx;
    var at = entry.at;
    var end = entry.at + entry.len;
    var kv = voice(ctx.key, entry.sym, 55, 84, null, false);
    pick(cp.rK, KEYS_PATTERNS).forEach(function (h) {
      var s = h[0];
      if (s < at || s >= end) return;
      var vel = ctx.vel((64 + (s % 4 === 0 ? 8 : 0)) * bar.fade);
      kv.forEach(function (n) { addNote(ctx, 'keys', bar.t0 + s * STEP + ctx.sw(s), h[1] * STEP - 20, n, vel); });
    });
    if (!ctx.roles.has('bass')) {
      addNote(ctx, 'keys', bar.t0 + at * STEP, Math.min(entry.len, 8) * STEP - 20, bassPitch(ctx.key, entry.sym, 43), ctx.vel(66 * bar.fade));
    }
  }

  function compPad(cp, bar, entry) {
    var ctx = cp.ctx;
    var pv = voice(ctx.key, entry.sym, 48, 84, cp.prevPad, true);
    cp.prevPad = pv;
    var lift = bar.sec.type === 'chorus' || bar.sec.type === 'drop';
    var vel = ctx.vel(lift ? 58 * bar.fade * 1.12 : 58 * bar.fade);
    pv.forEach(function (n) { addNote(ctx, 'pad', bar.t0 + entry.at * STEP, entry.len * STEP - 8, n, vel); });
  }

  // Eighths for slow songs and fast half-time ones, sixteenths otherwise; the
  // middle of every eight notes may jump an octave.
  function compArp(cp, bar, entry) {
    var ctx = cp.ctx;
    var tones = voice(ctx.key, entry.sym, 60, 84, null, false);
    var order = pick(cp.rA, ARP_ORDERS);
    var every = (ctx.bpm < 100 && !ctx.halfTime) || (ctx.bpm > 135 && ctx.halfTime) ? 2 : 1;
    var g = bar.sec.type === 'build' ? 0.6 + (bar.b / bar.sec.bars) * 0.5 : 1;
    var end = entry.at + entry.len;
    for (var s = entry.at, k = 0; s < end; s += every, k++) {
      var n = tones[order[k % 4] % tones.length];
      if ((k + 1) % 8 >= 4 && cp.rA() < 0.3) n += 12;
      addNote(ctx, 'arp', bar.t0 + s * STEP + ctx.sw(s), every * STEP - 20, n, ctx.vel((s % 4 === 0 ? 80 : 64) * bar.fade * g));
    }
  }

  // The main voicing runs through every chord of the song, heard or not, so
  // its voice leading never depends on where the chords part plays.
  function compChord(cp, bar, entry) {
    var ctx = cp.ctx;
    var v = voice(ctx.key, entry.sym, 52, 79, cp.prevMain, false);
    cp.prevMain = v;
    if (writes(ctx, bar.sec, 'chords')) compChords(cp, bar, entry, v);
    if (writes(ctx, bar.sec, 'keys')) compKeys(cp, bar, entry);
    if (writes(ctx, bar.sec, 'pad')) compPad(cp, bar, entry);
    if (writes(ctx, bar.sec, 'arp')) compArp(cp, bar, entry);
  }

  function writeComping(ctx, rK, rA) {
    var compIdx = Math.floor(rK() * 4);
    var cp = { ctx: ctx, rK: rK, rA: rA, rhythm: COMPS[ctx.g.comp][compIdx], prevMain: null, prevPad: null };
    ctx.sections.forEach(function (sec) {
      for (var b = 0; b < sec.bars; b++) {
        var bar = {
          sec: sec,
          b: b,
          t0: (sec.start + b) * BAR,
          fade: sec.type === 'outro' ? 1 - (b / sec.bars) * 0.6 : 1,
          soft: sec.type === 'intro' || sec.type === 'breakdown' ? 0.8 : 1
        };
        ctx.barChord[sec.start + b].forEach(function (entry) { compChord(cp, bar, entry); });
      }
    });
    ctx.compIdx = compIdx;
  }

  // Phase 7: chords, keys, pad and arpeggio. The comp rhythm and the keys
  // patterns come from a fresh stream of the chords seed, the arpeggio from
  // its own.
  function compPhase(ctx) {
    writeComping(ctx, rng(seedFor(ctx.seeds, 'chords')), rng(seedFor(ctx.seeds, 'arp')));
  }

  // ---------------------------------------------------------------------------
  // Bass lines

  // The shapes each bass style may play; a song picks one.
  var BASS_VARS = deepFreeze({
    '808': ['kick', 'long', 'bounce'],
    follow: ['kick', 'tresillo', 'walk'],
    rnb: ['rnb', 'long', 'push'],
    eighths: ['eighths', 'octave', 'sync'],
    offbeat: ['offbeat', 'rolling', 'gallop'],
    lofi: ['lofi', 'walk', 'push'],
    rootfifth: ['rootfifth', 'twofeel', 'walk'],
    afro: ['afro', 'afro2', 'push']
  });

  var OCTAVE_JUMPS = [12, 7, -5];

  // The lowest note at or above lo on the chord's root.
  function bassPitch(key, sym, lo) {
    return lo + mod12(mod12(key + parseRoman(sym).root) - lo);
  }

  // Root, fifth (folded down when it climbs too high) and third of a chord.
  function bassTones(key, sym, lo) {
    var c = parseRoman(sym);
    var root = bassPitch(key, sym, lo);
    var fifth = root + c.tones[2];
    if (fifth > lo + 14) fifth -= 12;
    return { root: root, fifth: fifth, third: root + c.tones[1] };
  }

  // Puts the chord's root on its first step when the entries start later.
  function leadIn(entries, at, end, root) {
    if (entries.length === 0 || entries[0][0] !== at) {
      entries.unshift([at, (entries.length > 0 ? entries[0][0] : end) - at, root]);
    }
    return entries;
  }

  // A bar-long shape cut to the chord's span, opening on the root.
  function fit(shape, sh) {
    var kept = [];
    shape.forEach(function (e) {
      if (e[0] >= sh.at && e[0] < sh.end) kept.push([e[0], Math.min(e[1], sh.end - e[0]), e[2]]);
    });
    leadIn(kept, sh.at, sh.end, sh.root);
    kept[0][2] = sh.root;
    return kept;
  }

  // One entry every k steps of the chord, from `from`.
  function stepEvery(from, end, k, length, noteAt) {
    var out = [];
    for (var s = from; s < end; s += k) out.push([s, length, noteAt(s)]);
    return out;
  }

  // Each shape builds (step, length, note) entries for one chord; `sh` holds the
  // chord's span (at, end), its tones, the kick grid, the 808 flag and the
  // stream. Draws happen while building, in entry order.
  var BASS_SHAPES = Object.freeze({
    kick: function (sh) {
      var steps = [];
      for (var s = sh.at; s < sh.end; s++) if (sh.grid.charAt(s) === 'x') steps.push(s);
      if (steps[0] !== sh.at) steps.unshift(sh.at);
      return steps.map(function (step, i) {
        var gap = (i + 1 < steps.length ? steps[i + 1] : sh.end) - step;
        return [step, sh.is808 ? gap : Math.min(gap, 3), sh.root];
      });
    },
    long: function (sh) {
      return fit([[0, 10, sh.root], [10, 6, sh.root]], sh);
    },
    bounce: function (sh) {
      return fit([[0, 3, sh.root], [3, 3, sh.root], [6, 4, sh.root], [10, 2, sh.root], [12, 4, sh.root]], sh);
    },
    tresillo: function (sh) {
      return fit([[0, 3, sh.root], [3, 3, sh.root], [6, 2, sh.root], [8, 3, sh.root], [11, 3, sh.root], [14, 2, sh.fifth]], sh);
    },
    walk: function (sh) {
      return fit([[0, 4, sh.root], [4, 4, sh.third], [8, 4, sh.fifth], [12, 4, sh.third]], sh);
    },
    rnb: function (sh) {
      var x = sh.r() < 0.5 ? sh.fifth : sh.root + 12;
      return [[sh.at, 6, sh.root], [sh.at + 10, 3, sh.root], [sh.at + 14, 2, x]].filter(function (e) { return e[0] < sh.end; });
    },
    push: function (sh) {
      return fit([[0, 5, sh.root], [7, 3, sh.root], [11, 2, sh.fifth], [14, 2, sh.root]], sh);
    },
    eighths: function (sh) {
      return stepEvery(sh.at, sh.end, 2, 2, function (s) {
        return s === sh.end - 2 && sh.r() < 0.3 ? sh.fifth : sh.root;
      });
    },
    octave: function (sh) {
      return stepEvery(sh.at, sh.end, 2, 2, function (s) { return (s / 2) % 2 === 1 ? sh.root + 12 : sh.root; });
    },
    sync: function (sh) {
      var y = sh.r() < 0.4 ? sh.fifth : sh.root;
      return fit([[0, 3, sh.root], [3, 3, sh.root], [6, 2, sh.root], [8, 3, sh.root], [11, 3, sh.root], [14, 2, y]], sh);
    },
    offbeat: function (sh) {
      return stepEvery(sh.at + 2, sh.end, 4, 2, function () { return sh.r() < 0.15 ? sh.root + 12 : sh.root; });
    },
    rolling: function (sh) {
      return stepEvery(sh.at, sh.end, 2, 2, function () { return sh.root; });
    },
    gallop: function (sh) {
      var out = [];
      for (var s = sh.at + 2; s < sh.end; s += 4) out.push([s, 1, sh.root], [s + 1, 1, sh.root]);
      return out;
    },
    lofi: function (sh) {
      var len = sh.end - sh.at;
      var out = [[sh.at, Math.min(8, len), sh.root]];
      if (len > 10) out.push([sh.at + 10, 4, sh.r() < 0.4 ? sh.fifth : sh.root]);
      return out;
    },
    rootfifth: function (sh) {
      return stepEvery(sh.at, sh.end, 4, 4, function (s) { return (s / 4) % 2 === 1 ? sh.fifth : sh.root; });
    },
    twofeel: function (sh) {
      return fit([[0, 8, sh.root], [8, 8, sh.fifth]], sh);
    },
    afro: function (sh) {
      var kept = [[0, 3], [3, 3], [8, 2], [10, 4]].filter(function (e) { return e[0] >= sh.at && e[0] < sh.end; });
      return kept.map(function (e, i) { return [e[0], e[1], i === 2 ? sh.fifth : sh.root]; });
    },
    afro2: function (sh) {
      return fit([[0, 2, sh.root], [3, 1, sh.root], [6, 2, sh.root], [8, 2, sh.fifth], [11, 3, sh.root], [14, 2, sh.root]], sh);
    }
  });

  // The entries of one chord: a held root in bridges and outros, else the
  // song's shape; a mid-bar chord always opens on its root.
  function bassPattern(shape, sh, held) {
    var entries = held ? [[sh.at, sh.end - sh.at, sh.root]] : BASS_SHAPES[shape](sh);
    return sh.at > 0 ? leadIn(entries, sh.at, sh.end, sh.root) : entries;
  }

  function foldBass(n) {
    while (n > 60) n -= 12;
    while (n < 24) n += 12;
    return n;
  }

  // An 808 jump glides: the note before it is stretched into it. A stretch onto
  // the same pitch stops at the new note's start, since overlapping equal
  // notes would cut the new one short in every receiver.
  function glide(list, barStep, t, n) {
    var prev = list[list.length - 1];
    if (prev.t + prev.d < barStep - 40) return;
    var d = prev.d + 50;
    prev.d = prev.n === n ? Math.max(prev.d, Math.min(d, t - prev.t)) : d;
  }

  function bassChord(bs, bar, entry) {
    var ctx = bs.ctx;
    var tones = bassTones(ctx.key, entry.sym, bs.lo);
    var sh = {
      at: entry.at, end: entry.at + entry.len, root: tones.root, fifth: tones.fifth, third: tones.third,
      grid: bar.grid, is808: bs.is808, r: bs.r
    };
    var held = bar.sec.type === 'bridge' || bar.sec.type === 'outro';
    bassPattern(ctx.bassVar, sh, held).forEach(function (e, i) {
      var s = e[0];
      var n = e[2];
      var jumped = false;
      if (bs.is808) {
        if (i > 0 && bs.r() < 0.12 + ctx.adv * 0.25) {
          n = e[2] + pick(bs.r, OCTAVE_JUMPS);
          jumped = true;
        }
      } else if (bar.big && i % 2 === 1 && bs.r() < ctx.adv * 0.3) {
        n = e[2] + 12;
      }
      var t = bar.t0 + s * STEP + ctx.sw(s);
      n = foldBass(n);
      var list = noteList(ctx, 'bass');
      if (jumped) glide(list, bar.t0 + s * STEP, t, n);
      list.push({ t: t, d: e[1] * STEP - 12, n: n, v: ctx.vel((s === entry.at ? 108 : 98) * bar.fade) });
    });
  }

  function writeBass(ctx, rB) {
    ctx.bassVar = pick(rB, BASS_VARS[ctx.g.bass]);
    if (!ctx.roles.has('bass')) return;
    var is808 = ctx.g.bass === '808';
    var bs = { ctx: ctx, r: rB, is808: is808, lo: is808 ? 33 : 28 };
    ctx.sections.forEach(function (sec) {
      if (!on(sec, 'bass', ctx.isLoop)) return;
      // Post-choruses follow the verse kick here, though their drums play the chorus grid.
      var big = sec.type === 'chorus' || sec.type === 'drop';
      var grid = big ? ctx.drumGrids.kickC : ctx.drumGrids.kickV;
      for (var b = 0; b < sec.bars; b++) {
        var bar = { sec: sec, big: big, grid: grid, t0: (sec.start + b) * BAR, fade: sec.type === 'outro' ? 1 - (b / sec.bars) * 0.5 : 1 };
        ctx.barChord[sec.start + b].forEach(function (entry) { bassChord(bs, bar, entry); });
      }
    });
  }

  // Phase 8: the bass, from the bass stream. The variant is drawn for every
  // song so the signature never depends on the requested parts.
  function bassPhase(ctx) {
    writeBass(ctx, rng(seedFor(ctx.seeds, 'bass')));
  }

  // ---------------------------------------------------------------------------
  // Kinds of part

  var ROLES = {
    drums: { name: 'Drums', drum: true, color: '#f0a43a' },
    kick: { name: 'Kick', drum: true, color: '#f07f3a' },
    snare: { name: 'Snare & clap', drum: true, color: '#f0c43a' },
    hats: { name: 'Hats & cymbals', drum: true, color: '#e8d27a' },
    perc: { name: 'Percussion', drum: true, color: '#c9a45c' },
    bass: { name: 'Bass / 808', drum: false, color: '#e5604f' },
    chords: { name: 'Chords', drum: false, color: '#5ec2b7' },
    keys: { name: 'Keys (comping)', drum: false, color: '#4fa3c7' },
    pad: { name: 'Pad / strings', drum: false, color: '#7fb3a8' },
    melody: { name: 'Melody (hook)', drum: false, color: '#b8a0f5' },
    counter: { name: 'Counter-melody', drum: false, color: '#d59ef0' },
    arp: { name: 'Arp / pluck', drum: false, color: '#8fd06b' }
  };

  // ---------------------------------------------------------------------------
  // Variety: octaves, keys, tempos, titles, seeds, freshness

  var OCT_LO = 12;
  var OCT_HI = 115;

  var ADJ = ['Midnight', 'Chrome', 'Low', 'Golden', 'Heavy', 'Neon', 'Dusty', 'Velvet', 'Iron', 'Silent',
    'Wild', 'Blue', 'Late', 'Rolling', 'Electric', 'Hollow', 'Paper', 'Amber', 'Static', 'Cold'];
  var NOUN = ['Highway', 'Signal', 'Harvest', 'Motion', 'Engine', 'River', 'Static', 'Lights', 'Mile', 'Horizon',
    'Frequency', 'Current', 'Haze', 'Diesel', 'Echo', 'Skyline', 'Summer', 'Weather', 'Gravity', 'Avenue'];

  var SIG_WEIGHT = { key: 3, title: 3, loopV: 3, loopC: 2, kickV: 2, kickC: 1, hat: 1, bass: 2, comp: 1, melV: 2, melC: 3 };

  var SEED_GROUP = {
    drums: 'drums', kick: 'drums', snare: 'drums', hats: 'drums',
    perc: 'perc', bass: 'bass', chords: 'chords', keys: 'keys', pad: 'pad',
    arp: 'arp', melody: 'melody', counter: 'counter'
  };

  var MAIN_SEEDS = { song: 11, chords: 22, drums: 33, bass: 44, melody: 55 };
  var EXTRA_SEEDS = ['title', 'perc', 'keys', 'pad', 'arp', 'counter'];

  // Kinds whose seed follows a main group unless they hold one of their own.
  var DERIVED_SEEDS = {
    perc: { from: 'drums', mul: 7, add: 3 },
    keys: { from: 'chords', mul: 5, add: 1 },
    pad: { from: 'chords', mul: 3, add: 9 },
    arp: { from: 'chords', mul: 11, add: 5 },
    counter: { from: 'melody', mul: 13, add: 7 }
  };

  // The defaults, then every known seed field present in the given record.
  function mergeSeeds(given) {
    var s = {};
    Object.keys(MAIN_SEEDS).forEach(function (k) { s[k] = hasOwn(given, k) ? given[k] : MAIN_SEEDS[k]; });
    EXTRA_SEEDS.forEach(function (k) { if (hasOwn(given, k)) s[k] = given[k]; });
    return s;
  }

  function derivedSeed(seeds, kind) {
    var rule = DERIVED_SEEDS[kind];
    return u32(seedNum(seeds[rule.from]) * rule.mul + rule.add);
  }

  function seedFor(seeds, kind) {
    var own = ownGet(seeds, kind);
    if (own !== null && own !== undefined) return own;
    if (kind === 'kick' || kind === 'snare' || kind === 'hats') return seeds.drums;
    if (hasOwn(DERIVED_SEEDS, kind)) return derivedSeed(seeds, kind);
    return hashStr(kind);
  }

  function octaveThatFits(notes, want) {
    var o = typeof want === 'number' && !isNaN(want) ? clamp(Math.round(want), -2, 2) : 0;
    function fits(k) {
      return notes.every(function (note) {
        var n = note.n + 12 * k;
        return n >= OCT_LO && n <= OCT_HI;
      });
    }
    while (o !== 0 && !fits(o)) o -= Math.sign(o);
    return o;
  }

  function pickKey(rand, avoid) {
    var skip = new Set(Array.isArray(avoid) ? avoid.slice(0, 4) : []);
    var pool = [];
    for (var k = 0; k < 12; k++) if (!skip.has(k)) pool.push(k);
    return pool[Math.floor(rand() * pool.length)];
  }

  function suggestBpm(genre, songSeed) {
    var g = styleRow(genre);
    var r = rng(u32(u32(songSeed) * 31 + 977));
    var x = r() + r() - 1;
    var lo = g.range[0];
    var hi = g.range[1];
    return x < 0 ? Math.round(g.bpm + x * (g.bpm - lo)) : Math.round(g.bpm + x * (hi - g.bpm));
  }

  function tokenWeight(token) {
    var w = ownGet(SIG_WEIGHT, String(token).split(':')[0]);
    return w === undefined ? 1 : w;
  }

  function repeatScore(sig, recent) {
    var score = 0;
    var list = Array.isArray(recent) ? recent : [];
    for (var i = 0; i < list.length && i < 8; i++) {
      var other = Array.isArray(list[i]) ? list[i] : [];
      for (var j = 0; j < sig.length; j++) {
        if (other.indexOf(sig[j]) !== -1) score += tokenWeight(sig[j]) * Math.pow(0.7, i);
      }
    }
    return score;
  }

  // The candidate that repeats the recent songs least; the earlier one on a tie.
  function freshest(tries, draw, recent) {
    var best = null;
    for (var i = 0; i < tries; i++) {
      var c = draw();
      c.score = repeatScore(c.song.sig, recent);
      if (best === null || c.score < best.score) best = c;
      if (best.score === 0) break;
    }
    return best;
  }

  // The seed groups a kept part needs so that it comes back unchanged.
  function keptSeedGroups(roles, genre) {
    var keep = new Set();
    var g = ownGet(GENRES, genre);
    (Array.isArray(roles) ? roles : []).forEach(function (r) {
      var group = ownGet(SEED_GROUP, r);
      if (group === undefined) return;
      keep.add(group);
      keep.add('song');
      if (!ROLES[r].drum) keep.add('chords');
      if (r === 'perc') keep.add('drums');
      if (r === 'bass' && g && (g.bass === '808' || g.bass === 'follow')) keep.add('drums');
      if (r === 'counter') keep.add('melody');
    });
    return keep;
  }

  var REROLL_ORDER = ['song', 'chords', 'drums', 'bass', 'melody', 'perc', 'keys', 'pad', 'arp', 'counter'];

  function rerollSeeds(seeds, keep, newSeed) {
    var out = copyOwn(seeds);
    var old = mergeSeeds(seeds);
    Object.keys(DERIVED_SEEDS).forEach(function (k) {
      var current = ownGet(out, k);
      if (keep.has(k) && (current === null || current === undefined)) out[k] = derivedSeed(old, k);
    });
    out.title = newSeed();
    REROLL_ORDER.forEach(function (k) {
      if (keep.has(k)) return;
      if (hasOwn(MAIN_SEEDS, k)) out[k] = newSeed();
      else delete out[k];
    });
    return out;
  }

  // ---------------------------------------------------------------------------
  // The song generator

  var VIBES = {
    chill: { density: 0.8, vel: -10 },
    dark: { density: 0.95, vel: -3 },
    hype: { density: 1.2, vel: 8 }
  };

  // A setting the screen may send as a number, a numeric text, null or empty
  // text: the number it stands for, or null when it stands for none.
  function optionNumber(option) {
    if (option === null || option === '') return null;
    var n = Number(option);
    return isFinite(n) ? n : null;
  }

  function settingOf(option, lo, hi, fallback) {
    var n = optionNumber(option);
    return n === null ? fallback : clamp(n, lo, hi);
  }

  function swingPercent(option, feel, g) {
    var n = optionNumber(option);
    if (n !== null) return clamp(Math.round(n), 50, 75);
    return feel === 'tight' ? Math.min(g.swing, 54) : g.swing;
  }

  function structureOf(option) {
    return option === undefined || option === null || option === '' ? 'short' : option;
  }

  function layoutBpm(formBpm, bpm) {
    var n = Number(formBpm);
    return isFinite(n) && n >= 20 ? n : bpm;
  }

  // Requested tracks whose kind is one of ours, in request order.
  function trackRequest(tracks) {
    var out = [];
    (Array.isArray(tracks) ? tracks : []).forEach(function (t) {
      if (t && typeof t.role === 'string' && hasOwn(ROLES, t.role)) out.push({ id: t.id, role: t.role });
    });
    return out;
  }

  // Phase 1: options, seeds, streams and title. Reads and settles every option
  // the later phases share; draws only the two title words.
  function readOptions(opts) {
    var genre = opts.genre;
    var g = styleRow(genre);
    var mode = opts.mode === 'major' || opts.mode === 'minor' ? opts.mode : g.mode;
    var adv = isFiniteNumber(opts.adventure) ? clamp(opts.adventure, 0, 1) : 0.5;
    var vibe = ownGet(VIBES, opts.vibe) || VIBES.dark;
    var seeds = mergeSeeds(opts.seeds);
    var titleSeed = seeds.title !== null && seeds.title !== undefined ? seeds.title : seeds.song;
    var rT = rng(titleSeed);
    var title = pick(rT, ADJ) + ' ' + pick(rT, NOUN);
    var bpm = isFiniteNumber(opts.bpm) && opts.bpm > 0 ? opts.bpm : g.bpm;
    var feel = opts.feel === 'tight' ? 'tight' : 'human';
    var swing = swingPercent(opts.swing, feel, g);
    var swingTicks = Math.round((swing / 100 - 0.5) * 2 * STEP);
    var tracks = trackRequest(opts.tracks);
    var roles = new Set(tracks.map(function (t) { return t.role; }));
    var structure = structureOf(opts.structure);
    return {
      opts: opts,
      genre: genre,
      g: g,
      key: opts.key,
      mode: mode,
      adv: adv,
      density: vibe.density,
      velOffset: vibe.vel,
      feel: feel,
      seeds: seeds,
      title: title,
      bpm: bpm,
      halfTime: g.half || (genre === 'rnb' && bpm >= 95),
      swing: swing,
      swingTicks: swingTicks,
      structure: structure,
      isLoop: structure === 'loop',
      formBpm: layoutBpm(opts.formBpm, bpm),
      gate: settingOf(opts.gate, 0.25, 2, 1),
      strum: settingOf(opts.strum, 0, 80, 0),
      humanize: settingOf(opts.humanize, 0, 2, feel === 'tight' ? 0 : 1),
      tracks: tracks,
      roles: roles,
      splitDrums: roles.has('kick') || roles.has('snare') || roles.has('hats'),
      lists: new Map(),
      sw: function (step) { return step % 2 === 1 ? swingTicks : 0; },
      vel: function (v) { return clamp(Math.round(v + vibe.vel), 1, 127); }
    };
  }

  // Phase 2: the song's four chord loops, all drawn from the chords stream.
  function loopPhase(ctx) {
    var rC = rng(ctx.seeds.chords);
    var g = ctx.g;
    var pickedVerse = handPickedLoop(ctx.opts.progVerse, ctx.mode);
    var pickedChorus = handPickedLoop(ctx.opts.progChorus, ctx.mode);
    var verse = pickedVerse || pickLoop(rC, ctx.genre, ctx.mode, g.sev, null);
    var chorus = pickedChorus || (ctx.isLoop ? verse.slice() : pickLoop(rC, ctx.genre, ctx.mode, g.sev, verse));
    var pre = colourLoop(wpick(rC, PRE_LOOPS[ctx.mode]), ctx.mode, g.sev);
    var bridge = colourLoop(wpick(rC, BRIDGE_LOOPS[ctx.mode]), ctx.mode, g.sev);
    ctx.loops = { verse: verse, chorus: chorus, pre: pre, bridge: bridge };
    ctx.pickedVerse = pickedVerse !== null;
    ctx.pickedChorus = pickedChorus !== null;
  }

  // Phase 3: the song form, from the form stream (song seed x 7 + 1).
  function formPhase(ctx) {
    var rF = rng(u32(seedNum(ctx.seeds.song) * 7 + 1));
    var form = buildForm(rF, ctx.g, ctx.structure, ctx.formBpm, ctx.genre === 'trap' ? 0.1 : 0);
    ctx.form = form;
    ctx.sections = sectionsOf(form);
    ctx.totalBars = ctx.sections.reduce(function (sum, sec) { return sum + sec.bars; }, 0);
    ctx.lastChorus = lastPeak(ctx.sections);
  }

  // Phase 4: the chord of every bar, from the surprise stream (chords seed x 17 + 3).
  function barChordPhase(ctx) {
    var rS = rng(u32(seedNum(ctx.seeds.chords) * 17 + 3));
    var barChord = [];
    ctx.sections.forEach(function (sec, i) {
      var next = ctx.sections[i + 1];
      var base = progFor(ctx.loops, sec.type);
      var following = (next ? progFor(ctx.loops, next.type) : base)[0];
      var push = sectionPush(ctx, rS, sec, next, following);
      barChord = barChord.concat(sectionChords(ctx, rS, sec, base, following, push));
    });
    applyOverrides(barChord, ctx.opts.chordOverrides);
    ctx.barChord = barChord;
  }

  // ---------------------------------------------------------------------------
  // Melody hook: a two-bar motif per kind of section, repeated in A A' A B
  // phrases and walked through the key's scale bent to each bar chord.

  function onsetList(text) {
    return text.split(' ').map(Number);
  }

  // Motif onsets, in steps over two bars; a motif picks one by index.
  var RHYTHMS = {
    verse: [
      '0 2 4 6 10 12 16 18 20 24 26', '0 3 6 8 10 12 16 19 22 24', '2 4 6 8 12 14 18 20 22 24 28',
      '0 2 3 6 8 12 16 18 19 22 24', '0 2 4 8 10 14 16 18 20 24 26 30', '4 6 8 10 14 16 20 22 24 26',
      '0 3 4 7 8 12 16 19 20 23 24', '0 4 6 8 11 14 16 20 22 24 27', '2 3 4 8 10 12 18 19 20 24 26',
      '0 2 6 8 10 14 16 18 22 24'
    ].map(onsetList),
    chorus: [
      '0 4 6 8 16 20 22 24', '0 3 6 8 12 16 19 22 24', '0 2 4 8 16 18 20 24', '0 6 8 12 16 22 24',
      '0 3 6 12 16 19 22 28', '0 4 8 10 12 16 20 24', '2 4 8 12 18 20 24', '0 2 6 8 14 16 18 22 24',
      '0 8 10 12 16 24 26 28', '0 3 4 8 16 19 20 24'
    ].map(onsetList),
    pre: ['0 4 8 12 16 20 24 28', '0 2 4 8 12 16 18 20 24 28', '0 6 8 14 16 22 24 28', '2 4 8 10 12 18 20 24 26 28'].map(onsetList),
    bridge: ['0 8 12 16 24', '0 4 8 16 20 24', '0 6 12 16 22 28', '4 8 16 20 24'].map(onsetList)
  };

  // Contour weights; the pre-chorus always climbs.
  var SHAPES = {
    chorus: [['arch', 50], ['fall', 18], ['climb', 14], ['wave', 18]],
    verse: [['arch', 40], ['fall', 22], ['climb', 14], ['wave', 24]],
    bridge: [['arch', 40], ['fall', 30], ['wave', 30]]
  };

  // The motif and centre note of every section type that carries the melody;
  // the chorus motif's centre is raised by the song's lift.
  var MELODY_OF_TYPE = {
    verse: { motif: 'verse', centre: 67, lifted: false },
    pre: { motif: 'pre', centre: 68, lifted: false },
    chorus: { motif: 'chorus', centre: 67, lifted: true },
    post: { motif: 'chorus', centre: 67, lifted: true },
    drop: { motif: 'chorus', centre: 67, lifted: true },
    bridge: { motif: 'bridge', centre: 69, lifted: false },
    breakdown: { motif: 'bridge', centre: 69, lifted: false }
  };

  function inScale(n, sc) {
    return sc.indexOf(mod12(n)) !== -1;
  }

  // The key's scale with every chord tone outside it taking the place of the
  // first scale note a semitone away, so a walk through it never rubs against
  // the chord. Ascending pitch classes.
  function scaleFor(key, mode, sym) {
    var sc = SCALES[mode].map(function (d) { return mod12(key + d); });
    pcsOf(key, sym).forEach(function (pc) {
      if (sc.indexOf(pc) !== -1) return;
      var j = sc.findIndex(function (m) { return mod12(m - pc) === 1 || mod12(pc - m) === 1; });
      if (j !== -1) sc[j] = pc;
    });
    return sc.sort(function (a, b) { return a - b; });
  }

  // The next note beyond n, upward (dir 1) or downward (dir -1), in the scale.
  function stepIn(n, dir, sc) {
    var m = n + dir;
    while (!inScale(m, sc)) m += dir;
    return m;
  }

  // The note nearest n whose pitch class is in pcs, the higher one on a tie;
  // six semitones either way reach every pitch class.
  function nearestIn(n, pcs) {
    for (var d = 0; d <= 6; d++) {
      if (pcs.indexOf(mod12(n + d)) !== -1) return n + d;
      if (pcs.indexOf(mod12(n - d)) !== -1) return n - d;
    }
    return n;
  }

  // How busy the verse and chorus motifs are, from the vibe and the adventure.
  function melodyDensity(dens, adv) {
    return clamp((0.55 + (dens - 1) * 0.5) * (0.85 + adv * 0.3), 0.3, 0.9);
  }

  // Keeps the first onset and those on a beat; each other one stays on a draw.
  function thinOnsets(r, onsets) {
    return onsets.filter(function (s, i) { return i === 0 || s % 4 === 0 || r() > 0.4; });
  }

  // Now and then adds the off-step after an even onset.
  function fillOnsets(r, onsets) {
    var added = [];
    onsets.forEach(function (s) {
      if (s % 2 === 0 && onsets.indexOf(s + 1) === -1 && r() < 0.2) added.push(s + 1);
    });
    return onsets.concat(added).sort(function (a, b) { return a - b; });
  }

  function archTarget(pos, height, peakAt) {
    if (pos <= peakAt) return Math.round(height * (pos / Math.max(peakAt, 0.01)));
    return Math.round((height * (1 - (pos - peakAt) / Math.max(1 - peakAt, 0.01))) * 0.9);
  }

  // The offset the contour aims at at position pos (0 first note, 1 last).
  function contourTarget(contour, pos, height, peakAt) {
    if (contour === 'fall') return Math.round((height + 1) * (1 - pos));
    if (contour === 'wave') return Math.round(height * Math.abs(Math.sin((pos * Math.PI) * 1.5)));
    if (contour === 'climb') return Math.round(height * pos);
    return archTarget(pos, height, peakAt);
  }

  // A motif note's scale offset: the first from a small set, a step back after
  // a leap, else mostly a step toward the contour and sometimes a jump near it.
  function motifOffset(r, i, shape, prevO, prevLeap, target, adv) {
    if (i === 0) return pick(r, shape === 'fall' ? [4, 4, 5, 7] : [0, 0, 2, 4]);
    if (prevLeap !== 0) return prevO - Math.sign(prevLeap);
    if (r() < 0.8 - adv * 0.12) return prevO + clamp(target - prevO, -1, 1) + (r() < 0.2 ? pick(r, [-1, 1]) : 0);
    return target + pick(r, [-2, 2, 3]);
  }

  // A two-bar motif: notes {s, len, o, strong} and the tag the signature reads
  // (rhythm index and shape name).
  function makeMotif(r, kind, adv, density) {
    var rhythms = RHYTHMS[kind];
    var index = Math.floor(r() * rhythms.length);
    var onsets = rhythms[index].slice();
    var pre = kind === 'pre';
    var chorus = kind === 'chorus';
    var shape = pre ? 'climb' : wpick(r, SHAPES[kind]);
    if (density < 0.45) onsets = thinOnsets(r, onsets);
    else if (density > 0.65 && kind !== 'bridge') onsets = fillOnsets(r, onsets);
    var n = onsets.length;
    var peakAt = chorus ? 0.55 + r() * 0.15 : pre ? 1 : 0.35 + r() * 0.3;
    var height = chorus ? 4 + Math.floor(r() * 2) : pre ? 4 : 2 + Math.floor(r() * 2);
    var cap = kind === 'verse' ? 4 : 8;
    var contour = pre ? 'arch' : shape;
    var prevO = 0;
    var prevLeap = 0;
    var notes = onsets.map(function (s, i) {
      var next = i + 1 < n ? onsets[i + 1] : 32;
      var len = Math.max(1, Math.min(next - s, cap) - (r() < 0.3 ? 1 : 0));
      var pos = n > 1 ? i / (n - 1) : 0;
      var target = contourTarget(contour, pos, height, peakAt);
      var o = clamp(motifOffset(r, i, shape, prevO, prevLeap, target, adv), -2, 7);
      prevLeap = Math.abs(o - prevO) >= 3 ? o - prevO : 0;
      prevO = o;
      return { s: s, len: len, o: o, strong: s % 8 === 0 };
    });
    return { notes: notes, tag: index + shape };
  }

  function copyMotifNote(note) {
    return Object.assign({}, note);
  }

  function withNotes(motif, notes) {
    return { notes: notes, tag: motif.tag };
  }

  function highestFirst(notes) {
    var top = notes[0];
    notes.forEach(function (note) { if (note.o > top.o) top = note; });
    return top;
  }

  // The chorus hook's one oddity: a leap, its first cell repeated in the second
  // bar, or a held peak. The tag stays the motif's as made.
  function addOddity(r, motif) {
    var notes = motif.notes.map(copyMotifNote);
    var kind = pick(r, ['leap', 'cell', 'hold']);
    if (kind === 'leap') {
      var i = 1 + Math.floor(r() * Math.min(3, notes.length - 2));
      notes[i].o = Math.min(7, notes[i - 1].o + pick(r, [3, 4, 5]));
      notes[i].odd = true;
      notes[i + 1].o = notes[i].o - 1;
    } else if (kind === 'cell') {
      var copies = notes.filter(function (note) { return note.s < 8; }).map(function (note) {
        var c = copyMotifNote(note);
        c.s += 16;
        return c;
      });
      notes = notes.filter(function (note) { return note.s < 16 || note.s > 23; }).concat(copies)
        .sort(function (a, b) { return a.s - b.s; });
    } else {
      var top = highestFirst(notes);
      top.len = Math.max(top.len, 6);
      top.odd = true;
    }
    return withNotes(motif, notes);
  }

  function vary(r, motif, amt) {
    return withNotes(motif, motif.notes.map(function (note) {
      var c = copyMotifNote(note);
      if (r() < amt) c.o += pick(r, [-1, 1]);
      return c;
    }));
  }

  // Ends the motif on the tonic, or on the third when that is nearer and the
  // root is not asked for, held toward the phrase's end.
  function cadence(motif, toRoot) {
    var notes = motif.notes.map(copyMotifNote);
    var last = notes[notes.length - 1];
    last.o = !toRoot && Math.abs(last.o - 4) < Math.abs(last.o) ? 4 : 0;
    last.len = Math.max(last.len, Math.min(8, 32 - last.s));
    last.cad = true;
    return withNotes(motif, notes);
  }

  // Phrases run A A' A B: the motif, a light variation, the motif again, and a
  // stronger variation that cadences; a verse's last phrase draws once more.
  function phraseOf(r, motif, number, isVerse) {
    if (number === 1) return vary(r, motif, 0.25);
    if (number !== 3) return motif;
    var ending = cadence(vary(r, motif, 0.35), true);
    return isVerse ? cadence(ending, r() < 0.5) : ending;
  }

  // The tonic nearest centre - 3, within centre - 8 .. centre + 3 (a tie at
  // six semitones going up).
  function melodyAnchor(key, centre) {
    var a = centre - 3;
    var up = mod12(key - a);
    return up > 6 ? a + up - 12 : a + up;
  }

  // Toward the triad, favouring the root or fifth when one lies close.
  function chordToneNear(r, p, tones) {
    var triad = tones.slice(0, 3);
    var near = nearestIn(p, triad);
    var fifth = mod12(tones[0] + 7);
    var one5 = nearestIn(p, triad.indexOf(fifth) !== -1 ? [tones[0], fifth] : [tones[0]]);
    if (Math.abs(one5 - p) > 2) return near;
    return r() < 0.7 ? one5 : near;
  }

  // A semitone above a chord tone, or a tritone above the root, moves to the
  // nearest triad tone.
  function avoidClash(p, tones) {
    var pc = mod12(p);
    if (tones.indexOf(pc) !== -1) return p;
    var clash = pc === mod12(tones[0] + 6) || tones.some(function (c) { return mod12(c + 1) === pc; });
    return clash ? nearestIn(p, tones.slice(0, 3)) : p;
  }

  // The pitch of one motif note over the chord sym at step `step` of its bar.
  function melodyPitch(ctx, r, note, step, sym, anchor, blues) {
    var sc = scaleFor(ctx.key, ctx.mode, sym);
    var tones = pcsOf(ctx.key, sym);
    var p = anchor;
    for (var k = 0; k < Math.abs(note.o); k++) p = stepIn(p, Math.sign(note.o), sc);
    if (!inScale(p, sc)) p = stepIn(p, 1, sc);
    if ((note.strong || note.cad) && r() < 0.82) p = chordToneNear(r, p, tones);
    var fromKey = mod12(p - ctx.key);
    if (blues && !note.strong && (fromKey === 4 || fromKey === 11) && r() < 0.15) p -= 1;
    if (step % 4 === 0 || note.len >= 3 || note.cad) p = avoidClash(p, tones);
    while (p > anchor + 14) p -= 12;
    while (p < anchor - 7) p += 12;
    return p;
  }

  // A melody note: the played note plus the section type and the bar it starts
  // in, which the counter-melody reads.
  function melodyNote(ctx, r, sec, b, note, anchor, blues) {
    var bar = sec.start + b + Math.floor(note.s / 16);
    var step = note.s % 16;
    var p = melodyPitch(ctx, r, note, step, chordAt(ctx.barChord, bar, step), anchor, blues);
    var steps = note.cad ? Math.max(1, Math.min(note.len, 32 - note.s)) : Math.max(1, Math.min(note.len, 16 - step));
    return {
      t: bar * BAR + step * STEP + ctx.sw(step),
      d: steps * STEP - 18,
      n: p,
      v: ctx.vel((note.strong ? 100 : 86) + (note.odd ? 6 : 0)),
      type: sec.type,
      bar: bar
    };
  }

  // The last chorus (or drop) doubled an octave up, softer, where the double
  // stays at 91 or below.
  function lastChorusDoubles(ctx, notes) {
    var sec = ctx.sections[ctx.lastChorus];
    if (!sec) return [];
    return notes.filter(function (m) {
      return m.bar >= sec.start && m.bar < sec.start + sec.bars && m.n + 12 <= 91;
    }).map(function (m) {
      return { t: m.t, d: m.d, n: m.n + 12, v: Math.max(1, m.v - 30), type: m.type, bar: m.bar, double: true };
    });
  }

  // Phase 9: the melody, made for every song since the counter-melody and the
  // signature read it; only a melody track receives its notes.
  function melodyPhase(ctx) {
    var rM = rng(seedFor(ctx.seeds, 'melody'));
    var density = melodyDensity(ctx.density, ctx.adv);
    var verse = makeMotif(rM, 'verse', ctx.adv, density);
    var chorus = makeMotif(rM, 'chorus', ctx.adv, density);
    var odd = addOddity(rM, chorus);
    var pre = makeMotif(rM, 'pre', ctx.adv, density);
    var bridge = makeMotif(rM, 'bridge', ctx.adv, density * 0.8);
    var motifs = { verse: verse, chorus: odd, pre: pre, bridge: bridge };
    var lift = 3 + Math.floor(rM() * 3);
    var blues = ctx.g.form === 'band' && ctx.mode === 'major';
    var notes = [];
    ctx.sections.forEach(function (sec) {
      var use = ownGet(MELODY_OF_TYPE, sec.type);
      if (!use || !on(sec, 'melody', ctx.isLoop)) return;
      var anchor = melodyAnchor(ctx.key, use.centre + (use.lifted ? lift : 0));
      for (var b = 0; b < sec.bars; b += 2) {
        phraseOf(rM, motifs[use.motif], (b / 2) % 4, sec.type === 'verse').notes.forEach(function (note) {
          notes.push(melodyNote(ctx, rM, sec, b, note, anchor, blues));
        });
      }
    });
    ctx.melody = notes.concat(lastChorusDoubles(ctx, notes));
    ctx.melodyTags = { verse: verse.tag, chorus: chorus.tag };
    if (!ctx.roles.has('melody')) return;
    ctx.melody.forEach(function (m) { addNote(ctx, 'melody', m.t, m.d, m.n, m.v); });
  }

  // ---------------------------------------------------------------------------
  // Counter-melody: short answers in the melody's gaps, or a held third.

  // Steps of bar bb that a clearly heard melody note (velocity above 60)
  // starting in that bar covers.
  function busySteps(melody, bb) {
    var busy = [];
    for (var s = 0; s < 16; s++) busy.push(false);
    melody.forEach(function (m) {
      if (m.bar !== bb || m.v <= 60) return;
      var s0 = Math.round((m.t - bb * BAR) / STEP);
      var end = Math.min(16, s0 + Math.ceil(m.d / STEP));
      for (var k = s0; k < end; k++) busy[k] = true;
    });
    return busy;
  }

  // Runs of four or more free steps, each [first step, step after it].
  function counterGaps(busy) {
    var gaps = [];
    var start = 0;
    for (var s = 0; s <= 16; s++) {
      if (s < 16 && !busy[s]) continue;
      if (s - start >= 4) gaps.push([start, s]);
      start = s + 1;
    }
    return gaps;
  }

  // One bar of the counter-melody: eighth-note answers that wander down the
  // bent scale through every long gap, else the chord's third held all bar.
  function counterBar(ctx, r, bb) {
    var T = bb * BAR;
    var sym = chordAt(ctx.barChord, bb, 0);
    var tones = pcsOf(ctx.key, sym);
    var sc = scaleFor(ctx.key, ctx.mode, sym);
    var out = [];
    counterGaps(busySteps(ctx.melody, bb)).forEach(function (gap) {
      var p = nearestIn(62 + Math.floor(r() * 6), tones);
      for (var s = gap[0]; s < gap[1]; s += 2) {
        out.push({ t: T + s * STEP + ctx.sw(s), d: 224, n: p, v: ctx.vel(72) });
        p = stepIn(p, pick(r, [-1, 1, -1]), sc);
      }
    });
    // Every answer starts inside the bar, so a bar without one has no note yet.
    if (out.length === 0) out.push({ t: T, d: 1890, n: nearestIn(57, [tones[1]]), v: ctx.vel(62) });
    return out;
  }

  // Phase 10: the counter-melody, only for a counter track.
  function counterPhase(ctx) {
    if (!ctx.roles.has('counter')) return;
    var rX = rng(seedFor(ctx.seeds, 'counter'));
    ctx.sections.forEach(function (sec) {
      if (!on(sec, 'counter', ctx.isLoop)) return;
      for (var bb = sec.start; bb < sec.start + sec.bars; bb++) {
        counterBar(ctx, rX, bb).forEach(function (note) { addNote(ctx, 'counter', note.t, note.d, note.n, note.v); });
      }
    });
  }

  // ---------------------------------------------------------------------------
  // Performance: how the written notes are played. Gate and strum are off until
  // the user sets them, and the clamp runs only when something may push a note
  // out of the song, so a song made without them stays as it always was.

  function isDrumKind(kind) {
    return ROLES[kind].drum;
  }

  function gateNotes(list, gate, end) {
    list.forEach(function (note) {
      note.d = Math.max(10, Math.min(Math.round(note.d * gate), end - note.t));
    });
  }

  // Ticks between the notes of a strummed chord, from milliseconds at the tempo.
  function strumTicks(strum, bpm) {
    return Math.round(strum / 1000 * bpm / 60 * 480);
  }

  // Notes that start together are spread upward, lowest note first, each one
  // shortened by its delay. The list keeps its order; only values change.
  function strumNotes(list, per) {
    var groups = new Map();
    list.forEach(function (note) {
      var group = groups.get(note.t);
      if (group) group.push(note);
      else groups.set(note.t, [note]);
    });
    groups.forEach(function (group) {
      if (group.length < 2) return;
      group.sort(function (a, b) { return a.n - b.n; }).forEach(function (note, i) {
        note.t += i * per;
        note.d = Math.max(10, note.d - i * per);
      });
    });
  }

  // Three draws summed: most often near 0, never reaching 1.5 x amount.
  function jitter(r, amount) {
    var x1 = r();
    var x2 = r();
    var x3 = r();
    return Math.round(((x1 + x2) + x3 - 1.5) * amount);
  }

  function humanStream(songSeed, kind) {
    return rng((u32(songSeed) ^ 0x5BD1E995 ^ hashStr(kind)) >>> 0);
  }

  // The kick of a drum part keeps its place so the groove stays anchored.
  function humanizeNotes(list, r, drum, humanize, tAmt) {
    var vAmt = (drum ? 12 : 9) * humanize;
    list.forEach(function (note) {
      note.v = clamp(note.v + jitter(r, vAmt), 1, 127);
      if (drum && note.n === 36) return;
      note.t = Math.max(0, note.t + jitter(r, tAmt));
    });
  }

  function clampNotes(list, end) {
    list.forEach(function (note) {
      note.t = Math.max(0, Math.min(note.t, end - 10));
      note.d = Math.max(10, Math.min(note.d, end - note.t));
    });
  }

  function byStartThenNote(a, b) {
    return a.t - b.t || a.n - b.n;
  }

  // Phase 11: gate, strum, humanising (one stream per kind), the clamp into
  // the song and the sort of every list.
  function performancePhase(ctx) {
    var end = ctx.totalBars * BAR;
    if (ctx.gate !== 1) {
      ctx.lists.forEach(function (list, kind) { if (!isDrumKind(kind)) gateNotes(list, ctx.gate, end); });
    }
    var per = ctx.strum > 0 ? strumTicks(ctx.strum, ctx.bpm) : 0;
    if (per !== 0) {
      ['chords', 'keys'].forEach(function (kind) {
        if (ctx.lists.has(kind)) strumNotes(ctx.lists.get(kind), per);
      });
    }
    if (ctx.humanize > 0) {
      var tAmt = (ctx.g.loose ? 14 : 3) * ctx.humanize;
      ctx.lists.forEach(function (list, kind) {
        humanizeNotes(list, humanStream(ctx.seeds.song, kind), isDrumKind(kind), ctx.humanize, tAmt);
      });
    }
    if (ctx.strum > 0 || ctx.gate !== 1 || ctx.humanize > 1) {
      ctx.lists.forEach(function (list) { clampNotes(list, end); });
    }
    ctx.lists.forEach(function (list) { list.sort(byStartThenNote); });
  }

  function channelPlan(tracks) {
    var counter = 0;
    return tracks.map(function (t) {
      if (ROLES[t.role].drum) return 9;
      if (counter === 9) counter = 10;
      var ch = counter;
      counter = counter + 1 > 15 ? 0 : counter + 1;
      return ch;
    });
  }

  // Every requested track gets its own copy of its kind's notes.
  function assemble(ctx) {
    var channels = channelPlan(ctx.tracks);
    return ctx.tracks.map(function (t, i) {
      var role = ROLES[t.role];
      var notes = (ctx.lists.get(t.role) || []).map(function (n) { return { t: n.t, d: n.d, n: n.n, v: n.v }; });
      var octave = 0;
      if (!role.drum) {
        var want = ownGet(ctx.opts.octave, t.role);
        octave = octaveThatFits(notes, want === undefined ? 0 : want);
        if (octave !== 0) notes.forEach(function (n) { n.n += 12 * octave; });
      }
      return { id: t.id, role: t.role, name: role.name, color: role.color, ch: channels[i], octave: octave, notes: notes };
    });
  }

  function signature(ctx) {
    return [
      'key:' + ctx.key,
      'title:' + ctx.title,
      'loopV:' + ctx.loops.verse.join(','),
      'loopC:' + ctx.loops.chorus.join(','),
      'kickV:' + ctx.g.drums + ctx.drumGrids.kickV,
      'kickC:' + ctx.g.drums + ctx.drumGrids.kickC,
      'hat:' + ctx.g.drums + ctx.drumGrids.hatV,
      'bass:' + ctx.g.bass + ctx.bassVar,
      'comp:' + ctx.g.comp + ctx.compIdx,
      'melV:' + ctx.melodyTags.verse,
      'melC:' + ctx.melodyTags.chorus
    ];
  }

  function progText(ctx) {
    var out = {};
    ['verse', 'chorus', 'pre', 'bridge'].forEach(function (type) {
      out[type] = { names: ctx.loops[type].map(function (s) { return chordName(ctx.key, s); }) };
    });
    return out;
  }

  function songObject(ctx) {
    return {
      title: ctx.title,
      genre: ctx.genre,
      genreName: ctx.g.name,
      key: ctx.key,
      keyName: NOTE_NAMES[ctx.key] + (ctx.mode === 'minor' ? ' minor' : ' major'),
      mode: ctx.mode,
      bpm: ctx.bpm,
      halfTime: ctx.halfTime,
      bars: ctx.totalBars,
      sections: ctx.sections,
      parts: assemble(ctx),
      progText: progText(ctx),
      barSyms: ctx.barChord,
      form: formText(ctx.form),
      recs: RECS[ctx.genre],
      sig: signature(ctx),
      suggestBpm: suggestBpm(ctx.genre, ctx.seeds.song)
    };
  }

  function generate(opts) {
    var ctx = readOptions(opts);
    loopPhase(ctx);
    formPhase(ctx);
    barChordPhase(ctx);
    drumPhase(ctx);
    compPhase(ctx);
    bassPhase(ctx);
    melodyPhase(ctx);
    counterPhase(ctx);
    performancePhase(ctx);
    return songObject(ctx);
  }

  // ---------------------------------------------------------------------------
  // Standard MIDI Files: the song as it leaves the program.

  // Variable-length quantity: 7 bits a byte, most significant group first,
  // the top bit set on every byte but the last.
  function vlq(n) {
    var out = [n & 0x7F];
    for (n = Math.floor(n / 128); n > 0; n = Math.floor(n / 128)) {
      out.unshift((n & 0x7F) | 0x80);
    }
    return out;
  }

  // One byte per character so the written length always matches the text:
  // ASCII as it is, everything else "?" (a character outside the Basic
  // Multilingual Plane counts once).
  function textBytes(text) {
    var out = [];
    for (var i = 0; i < text.length; i++) {
      var code = text.codePointAt(i);
      if (code > 0xFFFF) i++;
      out.push(code < 128 ? code : 63);
    }
    return out;
  }

  function metaText(type, text) {
    var bytes = textBytes(String(text));
    return [0xFF, type].concat(vlq(bytes.length), bytes);
  }

  function markerText(type) {
    if (type === 'pre') return 'Pre-chorus';
    if (type === 'post') return 'Post-chorus';
    return type.charAt(0).toUpperCase() + type.slice(1);
  }

  function trackLabel(song, part) {
    var rec = hasOwn(song.recs, part.role) ? song.recs[part.role] : '';
    return rec ? part.name + ' - ' + rec : part.name;
  }

  function pushAll(out, bytes) {
    for (var i = 0; i < bytes.length; i++) out.push(bytes[i]);
  }

  function u32be(n) {
    return [(n >>> 24) & 0xFF, (n >>> 16) & 0xFF, (n >>> 8) & 0xFF, n & 0xFF];
  }

  // Events are {tick, rank, bytes}; at one tick a lower rank goes first and
  // equal ranks keep their listed order (the sort is stable). The name is
  // always the first event; every event carries its own status byte.
  function trackChunk(name, events) {
    var sorted = events.slice().sort(function (a, b) {
      return a.tick - b.tick || a.rank - b.rank;
    });
    var data = [0x00].concat(metaText(0x03, name));
    var at = 0;
    sorted.forEach(function (e) {
      pushAll(data, vlq(e.tick - at));
      pushAll(data, e.bytes);
      at = e.tick;
    });
    pushAll(data, [0x00, 0xFF, 0x2F, 0x00]);
    var chunk = [0x4D, 0x54, 0x72, 0x6B].concat(u32be(data.length));
    pushAll(chunk, data);
    return chunk;
  }

  function conductorTrack(song) {
    var usec = Math.round(60000000 / song.bpm);
    var events = [
      { tick: 0, rank: 0, bytes: [0xFF, 0x51, 0x03, (usec >>> 16) & 0xFF, (usec >>> 8) & 0xFF, usec & 0xFF] },
      { tick: 0, rank: 0, bytes: [0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08] }
    ];
    song.sections.forEach(function (s) {
      events.push({ tick: s.start * BAR, rank: 1, bytes: metaText(0x06, markerText(s.type)) });
    });
    return trackChunk(song.title, events);
  }

  // At one tick every note-off goes before every note-on, so a note that
  // ends where the same pitch starts again is released first.
  function partTrack(song, part) {
    var events = [];
    part.notes.forEach(function (note) {
      events.push({ tick: note.t, rank: 1, bytes: [0x90 | part.ch, note.n, note.v] });
      events.push({ tick: note.t + Math.max(10, note.d), rank: 0, bytes: [0x80 | part.ch, note.n, 0] });
    });
    return trackChunk(trackLabel(song, part), events);
  }

  // The whole song, or with `only` (a part's id) the conductor and that part.
  function toMidi(song, only) {
    var parts = song.parts;
    if (only !== undefined && only !== null) {
      parts = parts.filter(function (p) { return p.id === only; }).slice(0, 1);
    }
    var tracks = parts.length + 1;
    var bytes = [0x4D, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 1, (tracks >>> 8) & 0xFF, tracks & 0xFF, 0x01, 0xE0];
    pushAll(bytes, conductorTrack(song));
    parts.forEach(function (part) {
      pushAll(bytes, partTrack(song, part));
    });
    return new Uint8Array(bytes);
  }

  // ---------------------------------------------------------------------------
  // The ZIP pack: the whole song, each part and a read-me in one archive.

  var CRC_TABLE = (function () {
    var table = new Uint32Array(256);
    for (var n = 0; n < 256; n++) {
      var c = n;
      for (var k = 0; k < 8; k++) c = c & 1 ? (c >>> 1) ^ 0xEDB88320 : c >>> 1;
      table[n] = c >>> 0;
    }
    return table;
  })();

  function crc32(bytes) {
    var c = 0xFFFFFFFF;
    for (var i = 0; i < bytes.length; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xFF] ^ (c >>> 8);
    return (c ^ 0xFFFFFFFF) >>> 0;
  }

  var ZIP_DATE = 0x0021; // 1 January 1980, the earliest date a ZIP entry can hold
  var ZIP_UTF8 = 0x0800;

  // The 26 bytes the local header and the central directory entry share:
  // version needed, flags, method, time, date, CRC, both sizes, name length
  // and an empty extra field.
  function entryFields(view, at, f) {
    view.setUint16(at, 20, true);
    view.setUint16(at + 2, ZIP_UTF8, true);
    view.setUint16(at + 4, 0, true);
    view.setUint16(at + 6, 0, true);
    view.setUint16(at + 8, ZIP_DATE, true);
    view.setUint32(at + 10, f.crc, true);
    view.setUint32(at + 14, f.data.length, true);
    view.setUint32(at + 18, f.data.length, true);
    view.setUint16(at + 22, f.name.length, true);
    view.setUint16(at + 24, 0, true);
  }

  // A stored archive: no compression, no data descriptors, no extra fields,
  // no comments. Every field not written stays 0.
  function zip(entries) {
    var utf8 = new TextEncoder();
    var files = entries.map(function (e) {
      return { name: utf8.encode(e.name), data: e.data, crc: crc32(e.data) };
    });
    var localSize = 0;
    var centralSize = 0;
    files.forEach(function (f) {
      f.offset = localSize;
      localSize += 30 + f.name.length + f.data.length;
      centralSize += 46 + f.name.length;
    });
    var out = new Uint8Array(localSize + centralSize + 22);
    var view = new DataView(out.buffer);

    files.forEach(function (f) {
      view.setUint32(f.offset, 0x04034b50, true);
      entryFields(view, f.offset + 4, f);
      out.set(f.name, f.offset + 30);
      out.set(f.data, f.offset + 30 + f.name.length);
    });

    var at = localSize;
    files.forEach(function (f) {
      view.setUint32(at, 0x02014b50, true);
      view.setUint16(at + 4, 20, true);
      entryFields(view, at + 6, f);
      view.setUint32(at + 42, f.offset, true);
      out.set(f.name, at + 46);
      at += 46 + f.name.length;
    });

    view.setUint32(at, 0x06054b50, true);
    view.setUint16(at + 8, files.length, true);
    view.setUint16(at + 10, files.length, true);
    view.setUint32(at + 12, centralSize, true);
    view.setUint32(at + 16, localSize, true);
    return out;
  }

  // File names keep only ASCII letters, digits, spaces and "-", so they are
  // safe on every file system and in every music program.
  function squeezeSpaces(text) {
    return text.replace(/ {2,}/g, ' ').replace(/^ +| +$/g, '');
  }

  function fileBase(song) {
    return squeezeSpaces(String(song.title).replace(/[^A-Za-z0-9 -]/g, '')) || 'Song';
  }

  function partFile(song, part) {
    var name = squeezeSpaces(String(part.name).replace(/&/g, 'and').replace(/[^A-Za-z0-9 -]/g, ' '));
    return fileBase(song) + ' - ' + name + '.mid';
  }

  // Two parts of one name would give two entries of one name, and unpacking
  // would keep only one of them: a repeated name gets " 2", " 3" ... before
  // its extension. Names are compared as Windows does, ignoring case.
  function uniqueNames(names) {
    var taken = new Set();
    return names.map(function (name) {
      var dot = name.lastIndexOf('.');
      var stem = dot > 0 ? name.slice(0, dot) : name;
      var ext = dot > 0 ? name.slice(dot) : '';
      var candidate = name;
      for (var k = 2; taken.has(candidate.toLowerCase()); k++) {
        candidate = stem + ' ' + k + ext;
      }
      taken.add(candidate.toLowerCase());
      return candidate;
    });
  }

  function songLength(song) {
    var seconds = song.bars * 240 / song.bpm;
    var rest = Math.floor(seconds % 60);
    return Math.floor(seconds / 60) + ':' + (rest < 10 ? '0' : '') + rest;
  }

  function hasSection(song, type) {
    return song.sections.some(function (s) { return s.type === type; });
  }

  function readme(song) {
    var tempo = String(song.bpm);
    var pads = Array.isArray(song.drumLayouts) && song.drumLayouts.length > 0;
    var lines = [
      song.title,
      song.genreName + ' | ' + song.keyName + ' | ' + tempo + ' BPM' +
        (song.halfTime ? ' (half-time feel)' : '') +
        ' | ' + song.bars + ' bars | ' + songLength(song),
      'Form: ' + song.form,
      '',
      'Verse chords:  ' + song.progText.verse.names.join(' - '),
      'Chorus chords: ' + song.progText.chorus.names.join(' - ')
    ];
    if (hasSection(song, 'pre')) lines.push('Pre-chorus:    ' + song.progText.pre.names.join(' - '));
    if (hasSection(song, 'bridge')) lines.push('Bridge chords: ' + song.progText.bridge.names.join(' - '));
    lines.push('', 'TRACKS');
    song.parts.forEach(function (part) {
      lines.push('   ' + part.name + ' (MIDI ch ' + (part.ch + 1) + ')');
    });
    lines.push(
      '',
      'GETTING IT INTO YOUR MUSIC PROGRAM',
      '1. Import "' + fileBase(song) + ' - Full Song.mid" into your music program.',
      '2. Set the tempo to ' + tempo + ' BPM.',
      '3. Load an instrument on each track.',
      '',
      'Or import the single-part files one at a time.',
      '',
      pads
        ? 'GENERAL MIDI DRUM NOTES (channel 10; your drum parts use your own pads instead, see YOUR DRUM PADS below)'
        : 'DRUM NOTES (General MIDI layout, channel 10)',
      'Kick C1 (36), Rim C#1 (37), Snare D1 (38), Clap D#1 (39), Closed hat F#1 (42), Open hat A#1 (46), Crash C#2 (49), Ride D#2 (51).',
      'Percussion: Tambourine F#2 (54), Conga D#3 (63), Maracas A#3 (70), Shaker A#4 (82).'
    );
    if (pads) lines = lines.concat('', 'YOUR DRUM PADS', song.drumLayouts);
    return lines.join('\r\n');
  }

  // The whole song, each part, then the read-me, in one stored ZIP archive.
  function midiPack(song) {
    var base = fileBase(song);
    var entries = [{ name: base + ' - Full Song.mid', data: toMidi(song) }];
    song.parts.forEach(function (part) {
      entries.push({ name: partFile(song, part), data: toMidi(song, part.id) });
    });
    entries.push({ name: 'READ ME - How to use.txt', data: new TextEncoder().encode(readme(song)) });
    var names = uniqueNames(entries.map(function (e) { return e.name; }));
    entries.forEach(function (e, i) { e.name = names[i]; });
    return { base: base, zip: zip(entries) };
  }

  deepFreeze(SCALES);
  deepFreeze(NOTE_NAMES);
  deepFreeze(GENRES);
  deepFreeze(RECS);
  deepFreeze(LOOPS);
  deepFreeze(STYLE_LOOPS);
  deepFreeze(PRE_LOOPS);
  deepFreeze(BRIDGE_LOOPS);
  deepFreeze(PROG_CHOICES);
  deepFreeze(ROLES);
  deepFreeze(SEED_GROUP);
  deepFreeze(SIG_WEIGHT);
  deepFreeze(PUSH_TABLE);
  deepFreeze(PLAYS);

  return Object.freeze({
    generate: generate,
    chordLabel: chordLabel,
    parseRoman: parseRoman,
    chordName: chordName,
    degToRoman: degToRoman,
    NOTE_NAMES: NOTE_NAMES,
    SCALES: SCALES,
    PPQ: PPQ,
    STEP: STEP,
    BAR: BAR,
    DRUM: DRUM,
    GENRES: GENRES,
    PROG_CHOICES: PROG_CHOICES,
    ROLES: ROLES,
    SEED_GROUP: SEED_GROUP,
    keptSeedGroups: keptSeedGroups,
    rerollSeeds: rerollSeeds,
    pickKey: pickKey,
    suggestBpm: suggestBpm,
    freshest: freshest,
    octaveThatFits: octaveThatFits,
    toMidi: toMidi,
    midiPack: midiPack,
    fileBase: fileBase,
    partFile: partFile,
    _internal: Object.freeze({
      vlq: vlq,
      crc32: crc32,
      zip: zip,
      readme: readme,
      rng: rng,
      pick: pick,
      wpick: wpick,
      clamp: clamp,
      mod12: mod12,
      hashStr: hashStr,
      pcsOf: pcsOf,
      colorize: colorize,
      pickLoop: pickLoop,
      handPickedLoop: handPickedLoop,
      progFor: progFor,
      mergeSeeds: mergeSeeds,
      seedFor: seedFor,
      readOptions: readOptions,
      buildForm: buildForm,
      sectionsOf: sectionsOf,
      lastPeak: lastPeak,
      sectionPush: sectionPush,
      sectionChords: sectionChords,
      pushInto: pushInto,
      surpriseOptions: surpriseOptions,
      drawnOrder: drawnOrder,
      surprise: surprise,
      chordAt: chordAt,
      on: on,
      PLAYS: PLAYS,
      KITS: KITS,
      drumChoices: drumChoices,
      drummer: drummer,
      drumBar: drumBar,
      writeDrums: writeDrums,
      COMPS: COMPS,
      voice: voice,
      writeComping: writeComping,
      BASS_VARS: BASS_VARS,
      bassPitch: bassPitch,
      bassTones: bassTones,
      bassPattern: bassPattern,
      writeBass: writeBass,
      romanCache: romanCache,
      RECS: RECS,
      LOOPS: LOOPS,
      STYLE_LOOPS: STYLE_LOOPS,
      PRE_LOOPS: PRE_LOOPS,
      BRIDGE_LOOPS: BRIDGE_LOOPS,
      ADJ: ADJ,
      NOUN: NOUN,
      SIG_WEIGHT: SIG_WEIGHT,
      repeatScore: repeatScore,
      RHYTHMS: RHYTHMS,
      scaleFor: scaleFor,
      inScale: inScale,
      stepIn: stepIn,
      nearestIn: nearestIn,
      melodyDensity: melodyDensity,
      makeMotif: makeMotif,
      addOddity: addOddity,
      vary: vary,
      cadence: cadence,
      phraseOf: phraseOf,
      melodyAnchor: melodyAnchor,
      melodyPitch: melodyPitch,
      melodyNote: melodyNote,
      lastChorusDoubles: lastChorusDoubles,
      melodyPhase: melodyPhase,
      busySteps: busySteps,
      counterGaps: counterGaps,
      counterBar: counterBar,
      counterPhase: counterPhase,
      strumTicks: strumTicks,
      strumNotes: strumNotes,
      jitter: jitter,
      performancePhase: performancePhase
    })
  });
})();
