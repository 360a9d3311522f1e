'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');

const { loadScripts } = require('./helpers/load-scripts');

const { CZScreen } = loadScripts('app/app/engine.js', 'app/app/drummap.js', 'plugin/web/plugin-core.js', 'plugin/web/screen-logic.js');

function part(role, name, notes = [], extra = {}) {
  return Object.assign({ id: role + '-0', role, name, ch: 0, octave: 0, notes }, extra);
}

function notesOf(...ns) {
  return ns.map((n, i) => ({ t: i * 120, d: 120, n, v: 90 }));
}

describe('hostKeyOf and hostName', () => {
  const cases = [
    ['Studio One', 'studioone', 'Studio One'],
    ['PreSonus Studio One 6', 'studioone', 'Studio One'],
    ['Fender Studio Pro', 'studioone', 'Studio One'],
    ['Ableton Live 11', 'ableton', 'Ableton Live 11'],
    ['FL Studio 21', 'fl', 'FL Studio 21'],
    ['Steinberg Nuendo', 'cubase', 'Steinberg Nuendo'],
    ['Steinberg Cubase 13', 'cubase', 'Steinberg Cubase 13'],
    ['Reaper', 'reaper', 'Reaper'],
    ['Apple Logic Pro', 'logic', 'Apple Logic Pro'],
    ['GarageBand', 'logic', 'GarageBand'],
    ['Unknown', '', 'your music program'],
    ['UNKNOWN host', '', 'your music program'],
    ['FruityLoops', '', 'FruityLoops'],
    ['', '', 'your music program'],
    ['<img src=x onerror=alert(1)>', '', '<img src=x onerror=alert(1)>'],
  ];
  for (const [desc, key, name] of cases) {
    it(`gives "${desc}" the key "${key}" and the name "${name}"`, () => {
      const k = CZScreen.hostKeyOf(CZScreen.hostDescOf(desc));
      assert.equal(CZScreen.hostKeyOf(desc), key);
      assert.equal(CZScreen.hostName(k, CZScreen.hostDescOf(desc)), name);
    });
  }

  it('reads an answer that is not text as no name', () => {
    assert.equal(CZScreen.hostDescOf(42), '');
    assert.equal(CZScreen.hostDescOf(null), '');
  });
});

describe('hostTempo and tempoChanged', () => {
  it('takes a tempo of 20 to 400 in hundredths, and none otherwise', () => {
    const cases = [[119.996, 120], [96.5, 96.5], [20, 20], [400, 400], [19.99, 0], [10, 0], [500, 0], [400.004, 400],
      ['128', 128], [null, 0], [undefined, 0], ['fast', 0], [NaN, 0], [Infinity, 0]];
    for (const [bpm, want] of cases) assert.equal(CZScreen.hostTempo(bpm), want, String(bpm));
  });

  it('compares whole hundredths, so rounding noise is no change', () => {
    assert.equal(CZScreen.tempoChanged(120.1, 120.10000000000001), false);
    assert.equal(CZScreen.tempoChanged(0.1 + 0.2, 0.3), false);
    assert.equal(CZScreen.tempoChanged(120.01, 120), true);
    assert.equal(CZScreen.tempoChanged(121, 0), true);
  });
});

describe('tempoNote', () => {
  const cases = [
    ['a host tempo outside the style\'s range', 'trap', 175, 142, 'Studio One',
      'Trap usually runs 130\u2013160 BPM. Studio One is at 175, and Cadenzium uses its tempo. This song was written for about 142 BPM: set Studio One to 142 to hear it that way.'],
    ['an outside tempo without a suggestion', 'house', 100.04, 0, 'Reaper',
      'House usually runs 120\u2013128 BPM. Reaper is at 100, and Cadenzium uses its tempo. This song was written for about 124 BPM: set Reaper to 124 to hear it that way.'],
    ['a host 4 BPM or more from the suggestion', 'trap', 138, 143, 'your music program',
      "Tempo idea: this song was written for about 143 BPM. your music program is at 138. Cadenzium follows your music program's tempo, so change it there to try it."],
    ['a host tempo in tenths', 'pop', 118.25, 113, 'Ableton Live 11',
      "Tempo idea: this song was written for about 113 BPM. Ableton Live 11 is at 118.3. Cadenzium follows Ableton Live 11's tempo, so change it there to try it."],
    ['a host close to the suggestion', 'trap', 140, 143, 'Studio One', ''],
    ['no host tempo', 'trap', 0, 143, 'Studio One', ''],
  ];
  for (const [what, genre, host, suggest, name, want] of cases) {
    it(`reads right for ${what}`, () => {
      assert.equal(CZScreen.tempoNote(genre, host, suggest, name), want);
    });
  }
});

describe('bpmHint', () => {
  it('says whose tempo the song follows and what it suggests', () => {
    assert.equal(CZScreen.bpmHint(120, 'Studio One', 142), "Follows Studio One's tempo. Change it there. This song suggests 142 BPM.");
    assert.equal(CZScreen.bpmHint(0, 'Studio One', 0), "Follows your song's tempo.");
  });
});

describe('guardText', () => {
  const song = { parts: [part('drums', 'Drums'), part('bass', 'Bass / 808'), part('melody', 'Melody (hook)'), part('melody', 'Melody (hook)', [], { id: 'melody-9' })] };

  it('names the edited parts of the song once each', () => {
    assert.equal(CZScreen.guardText('A new key', ['melody'], song),
      'A new key will replace the notes you edited by hand (melody). Keep my edits to leave things as they are.');
    assert.equal(CZScreen.guardText('Changing the style', ['melody', 'bass'], song),
      'Changing the style will replace the notes you edited by hand (bass, melody). Keep my edits to leave things as they are.');
  });

  it('names a kind the song does not play by its kind\'s name', () => {
    assert.equal(CZScreen.guardText('A new song', ['counter', 'melody'], song),
      'A new song will replace the notes you edited by hand (melody, counter-melody). Keep my edits to leave things as they are.');
  });

  it('names the kinds themselves before there is a song', () => {
    assert.equal(CZScreen.guardText('Changing the style', ['pad'], null),
      'Changing the style will replace the notes you edited by hand (pad). Keep my edits to leave things as they are.');
  });
});

describe('guardKinds', () => {
  it('keeps the distinct kinds that have hand edits, an empty edit list included', () => {
    assert.deepEqual(CZScreen.guardKinds(['bass', 'melody', 'bass', 'pad'], { bass: [], pad: [{}] }), ['bass', 'pad']);
    assert.deepEqual(CZScreen.guardKinds(['toString'], {}), []);
  });
});

describe('shortName', () => {
  const cases = [['Bass / 808', 'bass'], ['Pad / strings', 'pad'], ['Arp / pluck', 'arp'], ['Keys (comping)', 'keys'],
    ['Melody (hook)', 'melody'], ['Snare & clap', 'snare & clap'], ['Counter-melody', 'counter-melody'], ['Drums', 'drums']];
  for (const [name, want] of cases) {
    it(`shortens "${name}" to "${want}"`, () => assert.equal(CZScreen.shortName(name), want));
  }
});

describe('fmt and metaItems', () => {
  it('writes minutes and two-digit seconds', () => {
    const cases = [[0, '0:00'], [27.4, '0:27'], [59.99, '0:59'], [60, '1:00'], [754, '12:34'], [-3, '0:00'], [NaN, '0:00']];
    for (const [s, want] of cases) assert.equal(CZScreen.fmt(s), want);
  });

  it('describes style, key, tempo and length', () => {
    const song = { genreName: 'Trap', keyName: 'A minor', bpm: 140, halfTime: true, bars: 16 };
    assert.deepEqual(CZScreen.metaItems(song), [
      ['Style', 'Trap'], ['Key', 'A minor'], ['Tempo', '140 BPM (half-time)'], ['Length', '16 bars \u00b7 0:27'],
    ]);
    assert.equal(CZScreen.metaItems(Object.assign({}, song, { bpm: 96.456, halfTime: false }))[2][1], '96.5 BPM');
  });
});

describe('partInfo', () => {
  it('counts notes and tells edits, octave and output', () => {
    const melody = part('melody', 'Melody (hook)', notesOf(...Array(212).fill(60)), { octave: 1, ch: 2 });
    assert.equal(CZScreen.partInfo(melody, true, 'midi'), '212 notes \u00b7 edited by hand \u00b7 1 octave higher \u00b7 MIDI output 3');
    assert.equal(CZScreen.partInfo(Object.assign({}, melody, { octave: -2 }), false, 'builtin'), '212 notes \u00b7 2 octaves lower');
  });

  it('groups the digits of a count from 1000 up as the locale does', () => {
    const drums = (count) => part('drums', 'Drums', notesOf(...Array(count).fill(36)));
    assert.equal(CZScreen.partInfo(drums(999), false, 'builtin'), '999 notes');
    assert.equal(CZScreen.partInfo(drums(12345), false, 'builtin'), `${(12345).toLocaleString()} notes`);
  });
});

describe('arrowAllowed', () => {
  it('offers a shift only when the notes fit there', () => {
    const high = part('chords', 'Chords', notesOf(60, 110));
    assert.equal(CZScreen.arrowAllowed(high, 1), false);
    assert.equal(CZScreen.arrowAllowed(high, -1), true);
    const top = part('bass', 'Bass / 808', notesOf(60), { octave: 2 });
    assert.equal(CZScreen.arrowAllowed(top, 3), false);
    assert.equal(CZScreen.arrowAllowed(top, 1), true);
    assert.equal(CZScreen.arrowAllowed(part('pad', 'Pad / strings', []), -2), true);
  });
});

describe('status texts of the part rows', () => {
  it('tells octave moves', () => {
    assert.equal(CZScreen.octaveStatus('Chords', 1), 'Chords now plays 1 octave higher.');
    assert.equal(CZScreen.octaveStatus('Bass / 808', -2), 'Bass / 808 now plays 2 octaves lower.');
    assert.equal(CZScreen.octaveStatus('Chords', 0), 'Chords is back where it started.');
  });

  it('tells Keep', () => {
    assert.equal(CZScreen.keepStatus('Drums', true), 'Drums is kept. Make a song changes everything else.');
    assert.equal(CZScreen.keepStatus('Drums', false), 'Drums will change with the next song.');
  });

  it('tells what Make a song kept', () => {
    const song = { parts: [part('drums', 'Drums'), part('bass', 'Bass / 808'), part('chords', 'Chords'), part('melody', 'Melody (hook)')] };
    assert.equal(CZScreen.newSongStatus(song, [], new Set()), 'New song.');
    assert.equal(CZScreen.newSongStatus(song, ['bass'], new Set(['bass', 'song', 'chords', 'drums'])),
      'New song. Kept your bass, and the chords under them.');
    assert.equal(CZScreen.newSongStatus(song, ['drums', 'chords'], new Set(['drums', 'song', 'chords'])),
      'New song. Kept your drums and chords.');
  });

  it('tells what Try another changed', () => {
    const before = { parts: [part('kick', 'Kick', notesOf(36)), part('snare', 'Snare & clap', notesOf(38)), part('bass', 'Bass / 808', notesOf(33))] };
    const tried = before.parts[0];
    const after = { parts: [part('kick', 'Kick', notesOf(36, 36)), part('snare', 'Snare & clap', notesOf(38, 38)), part('bass', 'Bass / 808', notesOf(33, 33))] };
    assert.equal(CZScreen.tryAnotherStatus(tried, before, after, { bass: true }, 'Trap', true),
      'New kick. The snare & clap and bass changed with it to fit (even though you kept the bass).');
    assert.equal(CZScreen.tryAnotherStatus(tried, before, before, {}, 'Trap', true), 'New kick. Everything else stayed the same.');
    assert.equal(CZScreen.tryAnotherStatus(before.parts[2], before, before, {}, 'Lo-fi', false),
      "That's the only bass pattern Lo-fi has for a loop this short. Longer songs have more.");
  });
});

describe('jumpList', () => {
  it('numbers repeated section types and marks choruses and drops', () => {
    const sections = ['intro', 'verse', 'chorus', 'verse', 'chorus', 'drop', 'outro'];
    const n = {};
    const list = CZScreen.jumpList(sections.map((type, i) => ({ type, start: i * 8, bars: 8, n: (n[type] = (n[type] || 0) + 1) })));
    assert.deepEqual(list.map((j) => j.label), ['Intro', 'Verse 1', 'Chorus 1', 'Verse 2', 'Chorus 2', 'Drop', 'Outro']);
    assert.deepEqual(list.map((j) => j.chorus), [false, false, true, false, true, true, false]);
    assert.equal(list[3].title, 'Play from bar 25');
    assert.equal(CZScreen.partName('pre'), 'Pre');
  });

  it('offers no jumps for a song of one section', () => {
    assert.deepEqual(CZScreen.jumpList([{ type: 'chorus', start: 0, bars: 8, n: 1 }]), []);
  });
});

describe('tone and release sliders', () => {
  it('store 4 to the power of the position, and nothing at the middle', () => {
    const cases = [[50, 2, 'Chords tone: bright.'], [-100, 0.25, 'Chords tone: dark.'], [100, 4, 'Chords tone: bright.'],
      [0, null, 'Chords tone: normal.'], [35, 1.625, 'Chords tone: bright.']];
    for (const [pos, want, text] of cases) {
      assert.equal(CZScreen.sliderMultiplier(pos), want, String(pos));
      assert.equal(CZScreen.sliderStatus('Chords', 'tone', pos), text);
    }
    assert.equal(CZScreen.sliderStatus('Pad / strings', 'release', -20), 'Pad / strings release: short.');
    assert.equal(CZScreen.octUp(2), 50);
    assert.equal(CZScreen.octUp(0.25), -100);
  });
});

describe('slider words', () => {
  it('name each setting', () => {
    assert.deepEqual([0, 0.5, 1, 1.4].map(CZScreen.humanWord), ['Tight', 'Tighter', 'Normal', 'Looser']);
    assert.deepEqual([49, 50, 62].map(CZScreen.swingWord), ['Style default', '50%', '62%']);
    assert.deepEqual([0, 35].map(CZScreen.strumWord), ['Off', '35 ms']);
    assert.deepEqual([1.35, 0.25].map(CZScreen.gateWord), ['135%', '25%']);
    assert.deepEqual([0, 20, 25, 40, 60, 80, 85].map(CZScreen.advWord), ['Safe', 'Safe', 'Steady', 'Steady', 'Balanced', 'Bold', 'Wild']);
  });
});

describe('pickerEntries', () => {
  it('offers no pick, every named loop of the mode with its chords, and the current odd pick', () => {
    const p = CZScreen.pickerEntries('minor', 9, ['i', 'iv']);
    assert.equal(p.entries[0].text, 'Surprise me (hit-song odds)');
    assert.equal(p.entries[1].text, 'Dark trap: Am \u2013 F \u2013 C \u2013 G');
    assert.equal(p.entries[1].value, 'i,bVI,bIII,bVII');
    assert.deepEqual(p.entries[p.entries.length - 1], { value: 'i,iv', text: 'Current: Am \u2013 Dm' });
    assert.equal(p.value, 'i,iv');
    const none = CZScreen.pickerEntries('major', 0, null);
    assert.equal(none.value, '');
    assert.equal(none.entries.length, 10);
  });

  it('turns an old pick of scale degrees into chord symbols', () => {
    assert.deepEqual(CZScreen.romanPick([0, 4, 5, 3], 'major'), ['I', 'V', 'vi', 'IV']);
    assert.equal(CZScreen.romanPick(null, 'major'), null);
  });
});

describe('playButton', () => {
  it('follows the host and the preview', () => {
    assert.deepEqual(CZScreen.playButton(true, true, true, 'Reaper'), { text: 'Playing with Reaper', disabled: true, title: '' });
    assert.deepEqual(CZScreen.playButton(true, false, false, 'Reaper'),
      { text: 'Reaper is playing', disabled: true, title: 'Stop Reaper to hear ideas here' });
    assert.deepEqual(CZScreen.playButton(false, false, true, 'Reaper'), { text: 'Stop', disabled: false, title: '' });
    assert.deepEqual(CZScreen.playButton(false, true, false, 'Reaper'), { text: 'Play', disabled: false, title: '' });
  });
});

describe('routingSteps and stepSegments', () => {
  it('gives the host\'s steps with their bold words, or the generic ones', () => {
    const studio = CZScreen.routingSteps('studioone');
    assert.equal(studio.length, 4);
    assert.deepEqual(CZScreen.stepSegments(studio[2]), [
      { text: 'Turn on ', bold: false }, { text: 'Monitor', bold: true }, { text: ' (the speaker button) on those tracks.', bold: false },
    ]);
    assert.deepEqual(CZScreen.routingSteps('').map((s) => CZScreen.stepSegments(s).length), [1, 1, 1]);
    assert.equal(CZScreen.routingSteps('toString'), CZScreen.routingSteps(''));
    const words = CZScreen.routingSteps('logic').flatMap(CZScreen.stepSegments).filter((s) => s.bold).map((s) => s.text);
    assert.deepEqual(words, ['Cadenzium sounds', 'Drag']);
  });
});

describe('outHint and followStatus', () => {
  it('name the host', () => {
    assert.equal(CZScreen.outHint('midi', 'Reaper'), "Plays your own instruments in Reaper. Only these tracks play, not Cadenzium's sounds.");
    assert.equal(CZScreen.followStatus(true, 'Reaper'),
      "Cadenzium plays along when Reaper plays. Turn this off once the parts are on your tracks, or you'll hear them twice.");
    assert.equal(CZScreen.followStatus(false, 'Reaper'), 'Cadenzium stays quiet when Reaper plays. Use Play here to hear ideas.');
  });
});
