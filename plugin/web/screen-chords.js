var CZChords = (function () {
  'use strict';

  // The chord strip's groups and the texts of the chord picker and the keyboard pads,
  // kept apart from the page's elements. Engine and CZScreen are read when called.

  // Parts written over the song's chords: a hand-picked chord moves them, unless their
  // notes were edited by hand.
  var CHORD_KINDS = Object.freeze(['bass', 'chords', 'keys', 'pad', 'arp', 'melody', 'counter']);

  function hasOwn(o, k) {
    return o !== null && typeof o === 'object' && Object.prototype.hasOwnProperty.call(o, k);
  }

  // The key a picked chord is stored under: the bar (from 0), a point and the slot.
  function chordKey(bar, slot) {
    return bar + '.' + slot;
  }

  // The strip's groups in song order: one a section, labelled with the section's name
  // (numbered when its type repeats); a song of one section is one unlabelled group.
  // Each holds the bars the song has chords for, each bar its chords in slot order.
  function stripGroups(song) {
    var syms = song.barSyms || [];
    var sections = song.sections || [];
    var spans = sections.length > 1
      ? sections.map(function (s) { return { label: sectionLabel(s, sections), start: s.start, bars: s.bars }; })
      : [{ label: '', start: 0, bars: syms.length }];
    return spans.map(function (span) {
      var bars = [];
      for (var b = span.start; b < span.start + span.bars && b < syms.length; b++) {
        bars.push({ bar: b, chords: syms[b].map(function (entry, slot) { return { slot: slot, sym: entry.sym }; }) });
      }
      return { label: span.label, bars: bars };
    });
  }

  function sectionLabel(section, sections) {
    var same = sections.filter(function (s) { return s.type === section.type; }).length;
    return CZScreen.partName(section.type) + (same > 1 ? ' ' + section.n : '');
  }

  // The picker's choices: the chord there now, then the seven chords of the mode,
  // each symbol once.
  function pickerSyms(current, mode) {
    var list = [current];
    for (var d = 0; d < 7; d++) {
      var sym = Engine.degToRoman(d, mode);
      if (list.indexOf(sym) < 0) list.push(sym);
    }
    return list;
  }

  function pickerText(bar, slot, chordsInBar, keyName) {
    return 'Bar ' + (bar + 1) + (chordsInBar > 1 ? ', chord ' + (slot + 1) : '') +
      ': pick a chord that fits ' + keyName + '.';
  }

  // Short names of the parts that keep their hand-edited notes under a new chord.
  function editedChordNames(song, edits) {
    var names = [];
    song.parts.forEach(function (p) {
      var name = CZScreen.shortName(p.name);
      if (CHORD_KINDS.indexOf(p.role) >= 0 && hasOwn(edits, p.role) && names.indexOf(name) < 0) names.push(name);
    });
    return names;
  }

  function pickedStatus(bar, chordName, editedNames) {
    return 'Bar ' + (bar + 1) + ' is now ' + chordName + '. The bass and melody follow it.' +
      (editedNames.length ? ' Your edited ' + editedNames.join(' and ') + ' stay as you left them.' : '');
  }

  function madeAgainStatus(bar) {
    return 'Bar ' + (bar + 1) + ' has its made chord again.';
  }

  // chordKeys: the song's chord keys ({key, sym, name, notes}) the pads play.
  function padsHint(on, chordKeys, keyName) {
    if (!on) {
      return 'Off. Turn it on, then play a MIDI keyboard into Cadenzium: the keys under middle C play ' +
        "this song's chords, middle C and up play melody notes that stay in key.";
    }
    return 'On. Below middle C, the white keys play ' +
      chordKeys.map(function (c) { return c.name; }).join(', ') +
      ', from the lowest up. Middle C and up play single notes that stay in ' + keyName +
      '. The pads below play the same chords.';
  }

  return Object.freeze({
    CHORD_KINDS: CHORD_KINDS,
    chordKey: chordKey,
    stripGroups: stripGroups,
    pickerSyms: pickerSyms,
    pickerText: pickerText,
    editedChordNames: editedChordNames,
    pickedStatus: pickedStatus,
    madeAgainStatus: madeAgainStatus,
    padsHint: padsHint
  });
})();
