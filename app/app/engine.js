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

  function swingPercent(option, feel, g) {
    if (option !== null && option !== '' && isFinite(Number(option))) {
      return clamp(Math.round(Number(option)), 50, 75);
    }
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
      'loopC:' + ctx.loops.chorus.join(',')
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
      bars: 0,
      sections: [],
      parts: assemble(ctx),
      progText: progText(ctx),
      barSyms: [],
      form: '',
      recs: RECS[ctx.genre],
      sig: signature(ctx),
      suggestBpm: suggestBpm(ctx.genre, ctx.seeds.song)
    };
  }

  function generate(opts) {
    var ctx = readOptions(opts);
    loopPhase(ctx);
    return songObject(ctx);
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
    _internal: Object.freeze({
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
      romanCache: romanCache,
      RECS: RECS,
      LOOPS: LOOPS,
      STYLE_LOOPS: STYLE_LOOPS,
      PRE_LOOPS: PRE_LOOPS,
      BRIDGE_LOOPS: BRIDGE_LOOPS,
      ADJ: ADJ,
      NOUN: NOUN,
      SIG_WEIGHT: SIG_WEIGHT,
      repeatScore: repeatScore
    })
  });
})();
