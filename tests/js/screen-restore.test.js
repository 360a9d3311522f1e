'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');

const { loadScripts } = require('./helpers/load-scripts');

const { Engine, CZScreen } = loadScripts('app/app/engine.js', 'app/app/drummap.js', 'plugin/web/plugin-core.js', 'plugin/web/screen-logic.js');

function fixedRand() {
  let x = 0.1;
  return () => { x = (x + 0.37) % 1; return x; };
}

function fresh() {
  return CZScreen.defaultVars(fixedRand(), { out: 'builtin', follow: false });
}

// A saved message as JSON text, parsed as the screen parses czGetSong's answer, so
// keys such as "__proto__" arrive as own entries.
function saved(text) {
  return JSON.parse(text);
}

function v2(state, ui = '') {
  return saved(`{"v":2,"len":3840,"bpm":120,"out":"midi","follow":true,"title":"T","parts":[],` +
    `"ui":{"v":2,"engine":3,"state":${state}${ui}}}`);
}

function restoredState(stateText) {
  const r = CZScreen.restore(v2(stateText), fresh());
  assert.equal(r.how, 'v2');
  return r.vars.state;
}

describe('restore', () => {
  it('answers false and leaves the settings alone without saved settings', () => {
    const cases = [null, 5, 'text', [], {}, { ui: null }, { ui: {} }, { ui: { state: null } },
      { ui: { state: [] } }, { ui: { state: 'x' } }, { ui: [] }, [{ ui: { state: {} } }]];
    for (const message of cases) {
      const cur = fresh();
      const before = JSON.stringify(cur);
      const r = CZScreen.restore(message, cur);
      assert.equal(r.how, false, JSON.stringify(message));
      assert.equal(r.vars, cur);
      assert.equal(JSON.stringify(cur), before);
    }
  });

  it('never changes the settings it is given', () => {
    const cur = fresh();
    const before = JSON.stringify(cur);
    CZScreen.restore(v2('{"genre":"pop","key":3,"octave":{"bass":1},"seeds":{"song":1},"chordOverrides":{"2":"IV"}}',
      ',"locked":{"bass":true},"edits":{"melody":[[0,10,60,90]]},"sounds":{"bass":"808"}'), cur);
    assert.equal(JSON.stringify(cur), before);
  });

  describe('song settings', () => {
    const cases = [
      ['a style the table has', '{"genre":"pop"}', 'genre', 'pop'],
      ['a style named like an inherited member', '{"genre":"__proto__"}', 'genre', 'trap'],
      ['a style the table lacks', '{"genre":"jazz"}', 'genre', 'trap'],
      ['a style that is not text', '{"genre":7}', 'genre', 'trap'],
      ['a fractional key', '{"key":3.6}', 'key', 4],
      ['a key above B', '{"key":15}', 'key', 11],
      ['a key as text', '{"key":"5"}', 'key', 5],
      ['a key that is no number', '{"key":"x"}', 'key', 0],
      ['a null key (the current one stays)', '{"key":null}', 'key', 9],
      ['keyAuto false', '{"keyAuto":false}', 'keyAuto', false],
      ['keyAuto that is not a flag', '{"keyAuto":"no"}', 'keyAuto', true],
      ['a mode', '{"mode":"major"}', 'mode', 'major'],
      ['a mode outside the set', '{"mode":"dorian"}', 'mode', 'minor'],
      ['a structure outside the set', '{"structure":"epic"}', 'structure', 'short'],
      ['a structure', '{"structure":"loop"}', 'structure', 'loop'],
      ['a vibe outside the set', '{"vibe":{"a":1}}', 'vibe', 'dark'],
      ['a vibe', '{"vibe":"hype"}', 'vibe', 'hype'],
      ['adventure above 1', '{"adventure":1.7}', 'adventure', 1],
      ['adventure below 0', '{"adventure":-0.2}', 'adventure', 0],
      ['adventure as text', '{"adventure":"0.9"}', 'adventure', 0.5],
      ['swing as text', '{"swing":"62"}', 'swing', 62],
      ['swing above the range', '{"swing":80}', 'swing', 75],
      ['a fractional swing', '{"swing":61.6}', 'swing', 62],
      ['swing null (the style\'s own)', '{"swing":null}', 'swing', null],
      ['swing as empty text', '{"swing":""}', 'swing', null],
      ['swing as a list', '{"swing":[62]}', 'swing', null],
      ['a fractional strum', '{"strum":33.4}', 'strum', 33],
      ['a strum that is no number', '{"strum":"fast"}', 'strum', 0],
      ['a gate above the range', '{"gate":3}', 'gate', 2],
      ['a gate between steps', '{"gate":0.333}', 'gate', 0.333],
      ['no humanize with the old tight feel', '{"feel":"tight"}', 'humanize', 0],
      ['no humanize', '{}', 'humanize', 1],
      ['humanize above the range', '{"humanize":5}', 'humanize', 2],
      ['humanize that is no number', '{"humanize":"loose"}', 'humanize', 1],
      ['the old tight feel', '{"feel":"tight"}', 'feel', 'tight'],
      ['any other feel', '{"feel":"<b>x</b>"}', 'feel', 'human'],
      ['a layout tempo', '{"formBpm":96}', 'formBpm', 96],
      ['a layout tempo as text', '{"formBpm":"96"}', 'formBpm', null],
      ['a layout tempo above 400', '{"formBpm":500}', 'formBpm', null],
      ['a verse loop of symbols', '{"progVerse":["i","bVI","bIII","bVII"]}', 'progVerse', ['i', 'bVI', 'bIII', 'bVII']],
      ['a verse loop of old scale degrees', '{"progVerse":[0,5,2,6]}', 'progVerse', [0, 5, 2, 6]],
      ['a verse loop with a symbol that does not parse', '{"progVerse":["i","H"]}', 'progVerse', null],
      ['a verse loop that mixes symbols and degrees', '{"progVerse":["i",5]}', 'progVerse', null],
      ['an empty verse loop', '{"progVerse":[]}', 'progVerse', null],
      ['a verse loop that is text', '{"progVerse":"i bVI"}', 'progVerse', null],
      ['a chorus loop with an overlong symbol', `{"progChorus":["I${'7'.repeat(40)}"]}`, 'progChorus', null],
      ['a chorus loop of 40 chords', `{"progChorus":${JSON.stringify(Array(40).fill('I'))}}`, 'progChorus', null],
    ];
    for (const [what, stateText, field, want] of cases) {
      it(`reads ${what}`, () => {
        assert.deepEqual(restoredState(stateText)[field], want);
      });
    }
  });

  it('takes chord picks only for a bar (and slot) with a symbol the engine reads', () => {
    const st = restoredState('{"chordOverrides":{"3":"IV","3.1":"V7","3.12":"I","x":"I","4":"H","5":7,' +
      `"6":"I${'7'.repeat(30)}","5000":"I","__proto__":"I","7.0":"bVImaj7"}}`);
    assert.deepEqual(st.chordOverrides, { '3.0': 'IV', '3.1': 'V7', '7.0': 'bVImaj7' });
    assert.equal(Object.getPrototypeOf(st.chordOverrides), Object.prototype);
  });

  describe('chord picks saved under a bar alone', () => {
    // The same bar named twice: the engine plays the later key in its walk (whole
    // numbers first, then the rest as written), and so must the restored pick.
    const cases = [
      ['a bare bar', '{"3":"IV"}', { '3.0': 'IV' }],
      ['a bar with leading zeros', '{"03":"IV"}', { '3.0': 'IV' }],
      ['a bare bar before its slot key', '{"3":"IV","3.0":"V"}', { '3.0': 'V' }],
      ['a slot key before a bare bar', '{"3.0":"V","3":"IV"}', { '3.0': 'V' }],
      ['a zero-led bar before its slot key', '{"03":"IV","3.0":"V"}', { '3.0': 'V' }],
      ['a slot key before a zero-led bar', '{"3.0":"V","03":"IV"}', { '3.0': 'IV' }],
      ['a zero-led second slot', '{"03.1":"V"}', { '3.1': 'V' }],
    ];
    for (const [what, text, want] of cases) {
      it(`reads ${what} as its bar's key and slot, with the chord the engine would play`, () => {
        const picks = restoredState(`{"chordOverrides":${text}}`).chordOverrides;
        assert.deepEqual(picks, want);
        const made = (overrides) => Engine.generate({ genre: 'pop', key: 0, mode: 'major', structure: 'loop',
          seeds: { song: 1, chords: 2, drums: 3, bass: 4, melody: 5 }, chordOverrides: overrides, tracks: [] }).barSyms;
        assert.deepEqual(made(picks), made(JSON.parse(text)));
      });
    }
  });

  it('takes octave shifts only for kinds of part, rounded and clamped', () => {
    const st = restoredState('{"octave":{"melody":1.6,"bass":-7,"chords":"1","pad":"x","__proto__":2,"constructor":1,"lead":1,"keys":null}}');
    assert.deepEqual(st.octave, { melody: 2, bass: -2, chords: 1 });
  });

  it('copies only the known seeds, with finite numbers or null', () => {
    const st = restoredState('{"seeds":{"song":5,"chords":null,"drums":"7","bass":1e400,"melody":-3,"arp":2.5,' +
      '"__proto__":{"polluted":true},"evil":3,"title":[1]}}');
    assert.deepEqual(st.seeds, { song: 5, chords: null, melody: -3, arp: 2.5 });
    assert.equal(Object.getPrototypeOf(st.seeds), Object.prototype);
    assert.equal({}.polluted, undefined);
  });

  it('keeps the current seeds when the saved ones are not a record', () => {
    const cur = fresh();
    const r = CZScreen.restore(v2('{"seeds":[1,2,3]}'), cur);
    assert.deepEqual(r.vars.state.seeds, cur.state.seeds);
  });

  it('ignores fields the state does not have', () => {
    const st = restoredState('{"genre":"rock","tracks":"<img src=x>","bogus":1}');
    assert.equal(st.bogus, undefined);
    assert.equal(st.tracks, undefined);
  });

  describe('records of a version 2 message', () => {
    function vars(ui) {
      const r = CZScreen.restore(v2('{}', ui), fresh());
      assert.equal(r.how, 'v2');
      return r.vars;
    }

    it('keeps only the kept kinds of part', () => {
      assert.deepEqual(vars(',"locked":{"bass":true,"melody":0,"snare":1,"__proto__":true,"toString":true}').locked,
        { bass: true, snare: true });
    });

    it('reads hand edits note by note: rounded, clamped and finite', () => {
      const edits = vars(',"edits":{"melody":[[5.6,3,130,0],[-5,2000000,-3,200],["a",1,2,3],[1,2,3],[1e400,10,60,90],' +
        '[0,10,60,90,"extra"],{"t":1},null]}').edits;
      assert.deepEqual(edits.melody, [
        { t: 6, d: 10, n: 127, v: 1 },
        { t: 0, d: 1966080, n: 0, v: 127 },
        { t: 0, d: 10, n: 60, v: 90 },
      ]);
    });

    it('keeps the first 20,000 valid edited notes of a kind', () => {
      const many = Array.from({ length: 25000 }, (_, i) => [i, 120, 60, 90]);
      many.splice(3, 0, ['bad', 1, 2, 3]);
      const edits = vars(`,"edits":{"melody":${JSON.stringify(many)}}`).edits;
      assert.equal(edits.melody.length, 20000);
      assert.equal(edits.melody[19999].t, 19999);
    });

    it('ignores edits of drum kinds, of unknown kinds and that are not lists', () => {
      const edits = vars(',"edits":{"drums":[[0,10,36,90]],"__proto__":[[0,10,60,90]],"hook":[[0,10,60,90]],"bass":{"0":[0,10,60,90]},"chords":[]}').edits;
      assert.deepEqual(edits, { chords: [] });
    });

    it('keeps sounds of the known names and multipliers of 0.25 to 4', () => {
      const v = vars(',"sounds":{"bass":"808","chords":"kazoo","drums":"acoustic","__proto__":"pad","melody":5},' +
        '"tone":{"chords":2,"bass":5,"melody":"2","pad":0.25},"release":{"bass":0.1,"arp":4}');
      assert.deepEqual(v.sounds, { bass: '808', drums: 'acoustic' });
      assert.deepEqual(v.tone, { chords: 2, pad: 0.25 });
      assert.deepEqual(v.release, { arp: 4 });
    });

    it('treats keyed records that are not records as empty', () => {
      const v = vars(',"locked":["bass"],"edits":"x","sounds":[["bass","808"]],"tone":7,"release":null');
      for (const field of ['locked', 'edits', 'sounds', 'tone', 'release']) assert.deepEqual(v[field], {}, field);
    });

    it('reads keyboard play, the drum pad choice, the track set, output and follow', () => {
      const cases = [
        [',"keysOn":true', 'keysOn', true],
        [',"keysOn":"true"', 'keysOn', false],
        [',"kit":{"mode":"standard","map":{"36":1}}', 'kit', { mode: 'standard' }],
        [',"kit":{"mode":"maschine","map":{"36":999}}', 'kit', null],
        [',"kit":"standard"', 'kit', null],
        [',"trackSet":"producer"', 'trackSet', 'producer'],
        [',"trackSet":"constructor"', 'trackSet', 'basic'],
      ];
      for (const [ui, field, want] of cases) assert.deepEqual(vars(ui)[field], want, ui);
    });

    it('reads the output and follow of the message itself', () => {
      const cases = [
        ['"midi"', 'true', 'midi', true],
        ['"MIDI"', '"yes"', 'builtin', false],
        ['null', '1', 'builtin', false],
      ];
      for (const [out, follow, wantOut, wantFollow] of cases) {
        const r = CZScreen.restore(saved(`{"v":2,"out":${out},"follow":${follow},"ui":{"state":{}}}`), fresh());
        assert.equal(r.vars.out, wantOut);
        assert.equal(r.vars.follow, wantFollow);
      }
    });
  });

  it('reads a message of version 0.1: routed tracks, along with the host, and its kept parts', () => {
    const cur = fresh();
    cur.edits = { melody: [{ t: 0, d: 10, n: 60, v: 90 }] };
    const r = CZScreen.restore(saved('{"len":3840,"notes":{},"ui":{"state":{"genre":"hiphop"},"locked":{"bass":true,"x":true},"edits":{"bass":[]}}}'), cur);
    assert.equal(r.how, 'v1');
    assert.equal(r.vars.out, 'midi');
    assert.equal(r.vars.follow, true);
    assert.deepEqual(r.vars.locked, { bass: true });
    assert.equal(r.vars.edits, cur.edits);
    assert.equal(r.vars.state.genre, 'hiphop');
  });
});
