(function () {
  'use strict';

  // The screen: one closure holds everything it knows. The rules and texts live in
  // CZScreen; this script wires them to the page's elements and the plug-in.

  var L = CZScreen;
  var ROLES = Engine.ROLES;
  var KEYS = L.STORE_KEYS;
  var BAR = Engine.BAR;
  var TEMPO_SETTLE_MS = 500;
  var JUMP_GAP_MS = 60;
  var DOWNLOAD_KEEP_MS = 5000;
  var PLAY_ICON = 'M3.5 2v10l8.5-5z';
  var STOP_ICON = 'M3 3h8v8H3z';
  var MIDI_PLAYING = 'Playing through your tracks. If you hear nothing, check the hookup steps above.';
  var NO_BRIDGE_PLAY = 'Open Cadenzium inside your music program to hear it.';
  var NO_OUTPUT = 'No audio output is on, so nothing can be heard. Choose one under Options, Audio/MIDI Settings.';
  var NO_BRIDGE_DRAG = 'Dragging works inside your music program.';
  var V1_NOTICE = 'This song was made with Cadenzium 0.1 and plays as it was. Make a song or Try another uses the new song engine.';
  var OLD_NOTICE = 'This song was made with an older Cadenzium and plays as it was. Changing anything here (Make a song, Try another, the arrows) rewrites it with the new song engine.';
  var NOT_REBUILT = "This saved song couldn't be shown here; Cadenzium still plays it as it was saved. Make a song replaces it.";

  var CFG = Object.assign(
    { suggestUrl: 'https://brindlewick.com/cadenzium/api/suggest', version: '0.5.1' },
    typeof CZ_CONFIG === 'object' && CZ_CONFIG !== null ? CZ_CONFIG : {}
  );

  var PLUG = L.makePlug(window.__JUCE__ && window.__JUCE__.backend);
  var store = L.makeStore(function () { return window.localStorage; });
  var prefs = { out: L.readOut(store.get(KEYS.out)), follow: L.readFollow(store.get(KEYS.follow)) };

  // The song settings and everything saved with them (state, trackSet, locked, edits,
  // sounds, tone, release, keysOn, kit, out, follow).
  var v = L.defaultVars(Math.random, prefs);
  var recent = L.readRecent(store.get(KEYS.recent));
  var song = null;
  var host = { bpm: 0, desc: '', key: '' };
  var hostPlaying = false;
  var playing = false;
  var madeBpm = 0;
  var afterLoss = null;
  var tempoTimer = null;

  function $(id) {
    return document.getElementById(id);
  }

  function el(tag, className, text) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function hasOwn(o, k) {
    return Object.prototype.hasOwnProperty.call(o, k);
  }

  function isLocked(kind) {
    return hasOwn(v.locked, kind) && v.locked[kind] === true;
  }

  function setStatus(id, text, bad) {
    var line = $(id);
    line.textContent = text;
    line.classList.toggle('bad', !!bad);
  }

  function status(text, bad) {
    setStatus('status', text, bad);
  }

  function status3(text, bad) {
    setStatus('status3', text, bad);
  }

  function hostName() {
    return L.hostName(host.key, host.desc);
  }

  function forDaw(s) {
    return L.forDaw(s, v.kit);
  }

  function setPressed(node, on) {
    node.setAttribute('aria-pressed', on ? 'true' : 'false');
  }

  function setSeg(id, value) {
    $(id).querySelectorAll('button[data-v]').forEach(function (b) { setPressed(b, b.dataset.v === value); });
  }

  function onSeg(id, fn) {
    $(id).addEventListener('click', function (e) {
      var b = e.target.closest('button[data-v]');
      if (b) fn(b.dataset.v);
    });
  }

  // ---------------------------------------------------------------------------
  // Building and sending the song

  // The only sender of the song.
  function pushSong() {
    if (!PLUG || !song) return;
    PLUG.call('czSetSong', L.songMessage(song, v));
  }

  // While chords or notes are changed by hand the form stays laid out at the tempo of
  // the first change, so a host tempo change never moves the bars under them.
  function make() {
    if (host.bpm) v.state.bpm = host.bpm;
    if (L.hasHand(v.state, v.edits)) {
      if (v.state.formBpm === null) v.state.formBpm = madeBpm || v.state.bpm;
    } else {
      v.state.formBpm = null;
    }
    if (v.state.formBpm === null) madeBpm = v.state.bpm;
    return L.makeSong(v.state, v.trackSet, v.edits);
  }

  function regen() {
    song = make();
    fillPickers();
    syncControls();
    render();
    pushSong();
  }

  function remember() {
    if (!song || !song.sig) return;
    recent = L.withRecent(recent, song.sig);
    store.set(KEYS.recent, JSON.stringify(recent));
  }

  function editedKinds() {
    return Object.keys(v.edits);
  }

  // ---------------------------------------------------------------------------
  // Dialogs. While one is open everything else on the page is inert, so neither the
  // pointer nor the keyboard reaches what is behind it; the focus goes into it on
  // opening and back to the control that opened it on closing.

  var FOCUSABLE = 'button, [href], input, select, textarea, [tabindex]';
  var openDialogs = [];

  function topDialog() {
    return openDialogs.length > 0 ? openDialogs[openDialogs.length - 1].back : null;
  }

  function setInert() {
    var top = topDialog();
    Array.prototype.forEach.call(document.body.children, function (node) {
      if (node.tagName !== 'SCRIPT') node.inert = top !== null && node !== top;
    });
  }

  function openDialog(id, focusNode) {
    var back = $(id);
    if (back.hidden) {
      openDialogs.push({ back: back, opener: document.activeElement });
      back.hidden = false;
      setInert();
    }
    focusNode.focus();
  }

  // Answers the control that opened the dialog, for `returnFocus` once the dialog's
  // own work is done; null when the dialog was not open.
  function closeDialog(id) {
    var back = $(id);
    if (back.hidden) return null;
    back.hidden = true;
    var at = openDialogs.findIndex(function (d) { return d.back === back; });
    var opener = at >= 0 ? openDialogs.splice(at, 1)[0].opener : null;
    setInert();
    return opener;
  }

  // A part row's button that opened a dialog may have been drawn anew meanwhile; its
  // successor carries the same focus key.
  function returnFocus(opener) {
    if (!opener || topDialog()) return;
    var node = opener;
    if (!node.isConnected && node.dataset && node.dataset.focus) {
      node = Array.prototype.find.call(document.querySelectorAll('[data-focus]'), function (n) {
        return n.dataset.focus === opener.dataset.focus;
      });
    }
    if (node && node.isConnected) node.focus();
  }

  // Tab and Shift+Tab go round the open dialog's controls and never leave it, also
  // where the browser would move on past the page's last control.
  function keepTabInDialog(e) {
    var back = topDialog();
    if (!back || e.key !== 'Tab') return;
    var stops = Array.prototype.filter.call(back.querySelectorAll(FOCUSABLE), function (n) {
      return n.tabIndex >= 0 && !n.disabled && n.getClientRects().length > 0;
    });
    if (stops.length === 0) return;
    var first = stops[0];
    var last = stops[stops.length - 1];
    var inside = back.contains(document.activeElement);
    if (e.shiftKey && (!inside || document.activeElement === first)) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && (!inside || document.activeElement === last)) {
      e.preventDefault();
      first.focus();
    }
  }

  // A click on the backdrop closes only when both the press and the release were on
  // it: selecting text inside the dialog and letting go outside it is no such click.
  function onBackdrop(id, close) {
    var back = $(id);
    var pressed = null;
    var released = null;
    back.addEventListener('pointerdown', function (e) { pressed = e.target; });
    back.addEventListener('pointerup', function (e) { released = e.target; });
    back.addEventListener('click', function (e) {
      var onBack = e.target === back && pressed === back && released === back;
      pressed = null;
      released = null;
      if (onBack) close();
    });
  }

  // ---------------------------------------------------------------------------
  // The hand-edit dialog

  function guard(kinds, words, action) {
    var hit = L.guardKinds(kinds, v.edits);
    if (hit.length === 0) {
      action();
      return;
    }
    $('lossTxt').textContent = L.guardText(words, hit, song);
    afterLoss = function () {
      hit.forEach(function (k) { delete v.edits[k]; });
      action();
    };
    openDialog('lossBack', $('lossNo'));
  }

  function closeLoss(go) {
    var action = afterLoss;
    afterLoss = null;
    var opener = closeDialog('lossBack');
    if (go && action) {
      action();
    } else {
      fillPickers();
      syncControls();
    }
    returnFocus(opener);
  }

  // ---------------------------------------------------------------------------
  // Controls of the song settings

  function fillPickers() {
    v.state.progVerse = L.romanPick(v.state.progVerse, v.state.mode);
    v.state.progChorus = L.romanPick(v.state.progChorus, v.state.mode);
    [['pvVerse', 'progVerse'], ['pvChorus', 'progChorus']].forEach(function (pair) {
      var menu = $(pair[0]);
      var picks = L.pickerEntries(v.state.mode, v.state.key, v.state[pair[1]]);
      menu.replaceChildren.apply(menu, picks.entries.map(function (e) { return new Option(e.text, e.value); }));
      menu.value = picks.value;
    });
    var loop = v.state.structure === 'loop';
    $('pcWrap').hidden = loop;
    $('pvVerseLbl').textContent = loop ? 'Loop chords' : 'Verse chords';
  }

  function syncControls() {
    var st = v.state;
    $('genres').querySelectorAll('button[data-v]').forEach(function (b) { setPressed(b, b.dataset.v === st.genre); });
    setSeg('mode', st.mode);
    setSeg('vibe', st.vibe);
    setSeg('structure', st.structure);
    $('keyAutoOpt').textContent = 'New key each song (now ' + Engine.NOTE_NAMES[st.key] + ')';
    $('key').value = st.keyAuto ? 'auto' : String(st.key);
    $('adv').value = String(Math.round(st.adventure * 100));
    $('advOut').textContent = L.advWord(Number($('adv').value));
    $('tracks').value = v.trackSet;
    $('human').value = String(st.humanize);
    $('humanOut').textContent = L.humanWord(st.humanize);
    var feel = $('feel');
    setPressed(feel.querySelector('[data-v="tight"]'), st.humanize === 0);
    setPressed(feel.querySelector('[data-v="human"]'), st.humanize === 1);
    $('swing').value = String(st.swing === null ? 49 : st.swing);
    $('swingOut').textContent = L.swingWord(Number($('swing').value));
    $('strum').value = String(st.strum);
    $('strumOut').textContent = L.strumWord(Number($('strum').value));
    $('gate').value = String(st.gate);
    $('gateOut').textContent = L.gateWord(Number($('gate').value));
    $('bpmOut').textContent = String(Math.round(st.bpm * 10) / 10) + ' BPM';
  }

  function setStyle(id) {
    var g = Engine.GENRES[id];
    if (g.mode !== v.state.mode) {
      v.state.progVerse = null;
      v.state.progChorus = null;
    }
    var hadPicks = Object.keys(v.state.chordOverrides).length > 0;
    v.state.chordOverrides = {};
    v.state.genre = id;
    v.state.mode = g.mode;
    if (!host.bpm) v.state.bpm = Engine.suggestBpm(id, v.state.seeds.song);
    syncControls();
    if (!song) return;
    regen();
    status(g.name + '. Same song idea, new style.' + (hadPicks ? ' Your chord changes were cleared.' : ''));
  }

  function buildChips() {
    var box = $('genres');
    Object.keys(Engine.GENRES).forEach(function (id) {
      var chip = el('button', 'chip', Engine.GENRES[id].name);
      chip.type = 'button';
      chip.dataset.v = id;
      chip.addEventListener('click', function () {
        guard(editedKinds(), 'Changing the style', function () { setStyle(id); });
      });
      box.appendChild(chip);
    });
  }

  function buildKeyMenu() {
    var menu = $('key');
    Engine.NOTE_NAMES.forEach(function (name, i) { menu.add(new Option(name, String(i))); });
    menu.addEventListener('change', function () {
      if (menu.value === 'auto') {
        v.state.keyAuto = true;
        syncControls();
        pushSong();
        status('Each new song will pick its own key.');
        return;
      }
      var k = Number(menu.value);
      var act = function () {
        v.state.keyAuto = false;
        v.state.key = k;
        if (!song) return;
        regenHere(menu);
        status('Every song will be in ' + Engine.NOTE_NAMES[k] + ' until you change it back to "New key each song".');
      };
      if (song) guard(editedKinds(), 'A new key', act);
      else act();
    });
  }

  // The options sit below the song card, which a rebuild draws anew: the control in
  // use stays where it is on the screen, also in a browser that does not keep it there
  // by itself.
  function regenHere(node) {
    if (!song) return;
    var before = node.getBoundingClientRect().top;
    regen();
    var shift = node.getBoundingClientRect().top - before;
    if (Math.abs(shift) >= 1) window.scrollBy(0, shift);
  }

  // A choice that changes the song's layout asks before edited notes go.
  function layoutChoice(id, field, words, clear) {
    onSeg(id, function (value) {
      var act = function () {
        if (value !== v.state[field]) clear();
        v.state[field] = value;
        syncControls();
        regenHere($(id));
      };
      if (value === v.state[field]) act();
      else guard(editedKinds(), words, act);
    });
  }

  function clearOverrides() {
    v.state.chordOverrides = {};
  }

  function clearLoopsAndOverrides() {
    v.state.progVerse = null;
    v.state.progChorus = null;
    clearOverrides();
  }

  // Sliders act when let go; while dragged only their word follows.
  function slider(id, outId, word, apply) {
    var input = $(id);
    input.addEventListener('input', function () { $(outId).textContent = word(Number(input.value)); });
    input.addEventListener('change', function () {
      apply(Number(input.value));
      syncControls();
      regenHere(input);
    });
  }

  function wireControls() {
    buildChips();
    buildKeyMenu();
    layoutChoice('mode', 'mode', 'Switching between major and minor', clearLoopsAndOverrides);
    layoutChoice('structure', 'structure', 'Changing the length', clearOverrides);
    onSeg('vibe', function (value) {
      v.state.vibe = value;
      syncControls();
      regenHere($('vibe'));
    });
    onSeg('feel', function (value) {
      v.state.humanize = value === 'tight' ? 0 : 1;
      v.state.feel = 'human';
      syncControls();
      if (!song) return;
      regenHere($('feel'));
      status(value === 'tight' ? 'Tight: notes sit right on the grid.' : 'Normal feel.');
    });
    slider('human', 'humanOut', L.humanWord, function (x) {
      v.state.humanize = Math.round(x * 10) / 10;
      v.state.feel = 'human';
    });
    slider('swing', 'swingOut', L.swingWord, function (x) { v.state.swing = x < 50 ? null : x; });
    slider('strum', 'strumOut', L.strumWord, function (x) { v.state.strum = x; });
    slider('gate', 'gateOut', L.gateWord, function (x) { v.state.gate = Math.round(x * 100) / 100; });
    slider('adv', 'advOut', L.advWord, function (x) { v.state.adventure = x / 100; });
    $('tracks').addEventListener('change', function () {
      if (!song) return;
      v.trackSet = $('tracks').value;
      regenHere($('tracks'));
      status(L.TRACK_SETS[v.trackSet].length + ' parts.' +
        (v.out === 'midi' ? ' The hookup list shows which MIDI output each one uses.' : ''));
    });
    [['pvVerse', 'progVerse'], ['pvChorus', 'progChorus']].forEach(function (pair) {
      var menu = $(pair[0]);
      menu.addEventListener('change', function () {
        var pick = menu.value ? menu.value.split(',') : null;
        var act = function () {
          v.state[pair[1]] = pick;
          clearOverrides();
          regenHere(menu);
        };
        if (song) guard(editedKinds(), 'New chords', act);
        else act();
      });
    });
    $('reroll').addEventListener('click', makeASong);
    $('lossGo').addEventListener('click', function () { closeLoss(true); });
    $('lossNo').addEventListener('click', function () { closeLoss(false); });
  }

  // ---------------------------------------------------------------------------
  // Make a song, Try another, Keep, octaves

  function makeASong() {
    if (!song) return;
    var keptKinds = song.parts.map(function (p) { return p.role; })
      .filter(function (k, i, all) { return all.indexOf(k) === i && isLocked(k); });
    var keep = Engine.keptSeedGroups(keptKinds, v.state.genre);
    var losing = editedKinds().filter(function (k) { return !keep.has(Engine.SEED_GROUP[k]); });
    guard(losing, 'A new song', function () { newSong(keptKinds, keep); });
  }

  function newSong(keptKinds, keep) {
    if (!keep.has('chords')) clearLoopsAndOverrides();
    if (!L.hasHand(v.state, v.edits)) v.state.formBpm = null;
    if (host.bpm) v.state.bpm = host.bpm;
    var draw = {
      state: v.state,
      keep: keep,
      allowKey: v.state.keyAuto && !keep.has('chords'),
      avoid: [v.state.key].concat(L.recentKeys(recent)),
      hostBpm: host.bpm,
      tracks: L.tracksFor(v.trackSet),
      rand: Math.random
    };
    var best = Engine.freshest(8, function () { return L.candidate(draw); }, recent);
    v.state.seeds = best.seeds;
    v.state.key = best.key;
    v.state.bpm = best.bpm;
    regen();
    remember();
    status(L.newSongStatus(song, keptKinds, keep));
  }

  function tryAnother(part) {
    if (!song) return;
    var before = song;
    var beforeNotes = L.notesText(part);
    var group = Engine.SEED_GROUP[part.role];
    var built = song;
    var isNew = false;
    for (var i = 0; i < 12 && !isNew; i++) {
      v.state.seeds = Object.assign({}, v.state.seeds);
      v.state.seeds[group] = L.newSeed(Math.random);
      if (part.role === 'chords') clearLoopsAndOverrides();
      built = make();
      var same = built.parts.find(function (q) { return q.id === part.id; });
      isNew = !same || L.notesText(same) !== beforeNotes;
    }
    song = built;
    fillPickers();
    syncControls();
    render();
    pushSong();
    status(L.tryAnotherStatus(part, before, song, v.locked, Engine.GENRES[v.state.genre].name, isNew));
  }

  function keepPart(part) {
    if (!song) return;
    v.locked[part.role] = !isLocked(part.role);
    renderParts();
    pushSong();
    status(L.keepStatus(part.name, v.locked[part.role]));
  }

  function moveOctave(part, want) {
    if (!song) return;
    var kind = part.role;
    if (hasOwn(v.edits, kind)) v.edits[kind] = L.shiftEdited(v.edits[kind], (want - part.octave) * 12);
    v.state.octave = Object.assign({}, v.state.octave);
    v.state.octave[kind] = want;
    regen();
    var rebuilt = song.parts.find(function (q) { return q.id === part.id; });
    var fitted = rebuilt ? rebuilt.octave : 0;
    v.state.octave[kind] = fitted;
    status(L.octaveStatus(part.name, fitted));
  }

  // ---------------------------------------------------------------------------
  // The song card

  function render() {
    renderMeta();
    renderParts();
    renderChords();
    renderPads();
    syncOut();
    syncTempoNote();
    renderKit();
  }

  function renderMeta() {
    renderJumps();
    $('title').textContent = song.title;
    var meta = $('meta');
    meta.replaceChildren();
    L.metaItems(song).forEach(function (item) {
      var span = el('span', 'item', item[0] + ' ');
      span.appendChild(el('b', '', item[1]));
      meta.appendChild(span);
    });
    if (!playing) {
      $('time').textContent = '0:00 / ' + L.fmt(L.songSeconds(song));
      $('pbarFill').style.width = '';
    }
  }

  function renderJumps() {
    var box = $('jumps');
    box.replaceChildren();
    if (!song) return;
    var list = L.jumpList(song.sections);
    if (list.length === 0) return;
    box.appendChild(el('span', 'jumpLabel', 'Jump to:'));
    list.forEach(function (jump) {
      var b = el('button', jump.chorus ? 'chorus' : '', jump.label);
      b.type = 'button';
      b.title = jump.title;
      b.addEventListener('click', function () { playFromBar(jump.bar); });
      box.appendChild(b);
    });
  }

  function rowButton(text, className, title) {
    var b = el('button', 'rowBtn' + (className ? ' ' + className : ''), text);
    b.type = 'button';
    if (title) b.title = title;
    return b;
  }

  function octaveArrow(part, step) {
    var want = part.octave + step;
    var up = step > 0;
    var b = rowButton(up ? '\u25b2' : '\u25bc', '', '');
    b.setAttribute('aria-label', up ? 'Higher' : 'Lower');
    var ok = L.arrowAllowed(part, want);
    b.disabled = !ok;
    b.title = ok
      ? (up ? 'Play this part an octave higher' : 'Play this part an octave lower')
      : part.name + " can't go any " + (up ? 'higher' : 'lower');
    b.addEventListener('click', function () { moveOctave(part, want); });
    return b;
  }

  function gripIcon(className) {
    var svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
    svg.setAttribute('class', className);
    svg.setAttribute('viewBox', '0 0 14 14');
    svg.setAttribute('aria-hidden', 'true');
    var path = document.createElementNS('http://www.w3.org/2000/svg', 'path');
    path.setAttribute('d', 'M5 3h.01M9 3h.01M5 7h.01M9 7h.01M5 11h.01M9 11h.01');
    svg.appendChild(path);
    return svg;
  }

  // The answer is true, or {failed: what is wrong} when the file could not be put
  // where drags come from; then the drop promised below will never come.
  function startDrag(name, bytes) {
    PLUG.call('czStartDrag', name, L.b64(bytes)).then(function (answer) {
      if (answer && typeof answer.failed === 'string') {
        status3('Dragging is unavailable: ' + answer.failed + '. Save still works: it writes the MIDI files where you choose.', true);
      }
    });
  }

  function dragPart(part) {
    if (!PLUG) {
      status3(NO_BRIDGE_DRAG);
      return;
    }
    var sent = forDaw(song);
    var out = sent.parts.find(function (q) { return q.id === part.id; });
    startDrag(Engine.partFile(sent, out), Engine.toMidi(sent, part.id));
    status3('Drop it on the track that has your ' + L.shortName(part.name) + ' sound, at bar 1.');
  }

  function partRow(part) {
    var kind = part.role;
    var drum = L.isDrumKind(kind);
    var row = el('div', 'partRow');
    var dot = el('span', 'dot');
    dot.style.backgroundColor = part.color;
    var info = el('div', 'partText');
    info.appendChild(el('div', 'partName', part.name));
    info.appendChild(el('div', 'partInfo', L.partInfo(part, hasOwn(v.edits, kind), v.out)));
    var btns = el('div', 'rowBtns');
    var oct = el('div', 'octBox');
    if (!drum) {
      oct.appendChild(octaveArrow(part, -1));
      oct.appendChild(octaveArrow(part, 1));
    }
    btns.appendChild(oct);
    var kept = isLocked(kind);
    var keep = rowButton(kept ? '\u2713 Kept' : 'Keep', 'keep', 'Keep this part when you make a new song');
    setPressed(keep, kept);
    keep.addEventListener('click', function () { keepPart(part); });
    btns.appendChild(keep);
    var retry = rowButton('\u21bb Try another', 'retry');
    retry.dataset.focus = part.id + ' retry';
    retry.addEventListener('click', function () {
      guard([kind], 'Try another', function () { tryAnother(part); });
    });
    btns.appendChild(retry);
    if (!drum) {
      var edit = rowButton('Edit notes', 'edit', "Change this part's notes by hand");
      setPressed(edit, hasOwn(v.edits, kind));
      edit.dataset.focus = part.id + ' edit';
      edit.addEventListener('click', function () { openRoll(part); });
      btns.appendChild(edit);
    }
    var drag = rowButton('', 'drag', 'Drag onto a track');
    drag.appendChild(gripIcon('icon'));
    drag.appendChild(document.createTextNode('Drag'));
    drag.draggable = true;
    drag.addEventListener('dragstart', function (e) {
      e.preventDefault();
      dragPart(part);
    });
    drag.addEventListener('click', function () { status('Hold the mouse button down on Drag and pull it onto a track.'); });
    btns.appendChild(drag);
    row.appendChild(dot);
    row.appendChild(info);
    row.appendChild(btns);
    if (v.out === 'builtin') row.appendChild(soundControls(part));
    return row;
  }

  function renderParts() {
    var box = $('parts');
    box.replaceChildren();
    if (!song) return;
    song.parts.forEach(function (part) { box.appendChild(partRow(part)); });
  }

  function multiplierSlider(part, field, word, ends) {
    var kind = part.role;
    var label = el('label');
    label.appendChild(el('span', 'ctlWord', word));
    var input = document.createElement('input');
    input.type = 'range';
    input.min = '-100';
    input.max = '100';
    input.step = '5';
    input.value = String(hasOwn(v[field], kind) ? L.octUp(v[field][kind]) : 0);
    input.setAttribute('aria-label', word + ' for ' + part.name);
    input.title = word + ': ' + ends.join(' to ');
    input.addEventListener('change', function () {
      var pos = Number(input.value);
      var m = L.sliderMultiplier(pos);
      if (m === null) delete v[field][kind];
      else v[field][kind] = m;
      pushSong();
      status(L.sliderStatus(part.name, field, pos));
    });
    label.appendChild(input);
    return label;
  }

  function soundControls(part) {
    var kind = part.role;
    var drum = L.isDrumKind(kind);
    var list = drum ? CZPlugin.DRUM_SOUNDS : CZPlugin.TONE_SOUNDS;
    var box = el('div', 'soundBox');
    var menu = document.createElement('select');
    menu.setAttribute('aria-label', 'Sound for ' + part.name);
    menu.add(new Option('Style sound (' + L.soundLabel(CZPlugin.soundFor(v.state.genre, kind), list) + ')', ''));
    list.forEach(function (s) { menu.add(new Option(s[1], s[0])); });
    var picked = hasOwn(v.sounds, kind) ? v.sounds[kind] : '';
    menu.value = list.some(function (s) { return s[0] === picked; }) ? picked : '';
    menu.addEventListener('change', function () {
      if (menu.value) v.sounds[kind] = menu.value;
      else delete v.sounds[kind];
      pushSong();
      status(menu.value
        ? part.name + ' now sounds like ' + L.soundLabel(menu.value, list).toLowerCase() + '.'
        : part.name + " is back on the style's sound.");
    });
    box.appendChild(menu);
    if (!drum) {
      box.appendChild(multiplierSlider(part, 'tone', 'Tone', ['Dark', 'Bright']));
      box.appendChild(multiplierSlider(part, 'release', 'Release', ['Short', 'Long']));
    }
    return box;
  }

  function appendSegments(node, text) {
    L.stepSegments(text).forEach(function (seg) {
      node.appendChild(seg.bold ? el('b', '', seg.text) : document.createTextNode(seg.text));
    });
  }

  function syncOut() {
    setSeg('out', v.out);
    setSeg('follow', v.follow ? 'along' : 'quiet');
    $('outHint').textContent = L.outHint(v.out, hostName());
    var midi = v.out === 'midi';
    $('routing').hidden = !midi;
    if (!midi || !song) return;
    var steps = $('routeSteps');
    steps.replaceChildren();
    L.routingSteps(host.key).forEach(function (text) {
      var li = el('li');
      appendSegments(li, text);
      steps.appendChild(li);
    });
    var chans = $('chanList');
    chans.replaceChildren();
    CZPlugin.channelList(song).forEach(function (c) {
      chans.appendChild(el('span', 'chanTag', c.names.join(', ') + ' \u2192 ' + c.ch));
    });
  }

  function syncTempoNote() {
    var suggest = song ? song.suggestBpm : 0;
    var text = L.tempoNote(v.state.genre, host.bpm, suggest, hostName());
    $('tempoNote').textContent = text;
    $('tempoNote').hidden = text === '';
    $('bpmHint').textContent = L.bpmHint(host.bpm, hostName(), suggest);
  }

  function syncPlay() {
    var look = L.playButton(hostPlaying, v.follow, playing, hostName());
    $('playTxt').textContent = look.text;
    $('play').disabled = look.disabled;
    if (look.title) $('play').title = look.title;
    else $('play').removeAttribute('title');
    $('playIcon').setAttribute('d', playing ? STOP_ICON : PLAY_ICON);
  }

  // A host tempo change is shown at once and sent once it settles.
  function followTempo(bpm) {
    var next = L.hostTempo(bpm);
    if (!next || !L.tempoChanged(next, host.bpm)) return;
    host.bpm = next;
    v.state.bpm = next;
    song.bpm = next;
    renderMeta();
    syncControls();
    syncTempoNote();
    clearTimeout(tempoTimer);
    tempoTimer = setTimeout(pushSong, TEMPO_SETTLE_MS);
  }

  function onPos(pos) {
    if (!pos || typeof pos !== 'object' || !song) return;
    playing = !!pos.playing;
    hostPlaying = !!pos.host;
    var length = L.songSeconds(song);
    var tick = Number(pos.tick) || 0;
    var elapsed = song.bars > 0 ? tick / (song.bars * BAR) * length : 0;
    $('pbarFill').style.width = playing && length > 0 ? Math.min(100, elapsed / length * 100) + '%' : '';
    $('time').textContent = (playing ? L.fmt(elapsed) : '0:00') + ' / ' + L.fmt(length);
    syncPlay();
    followTempo(pos.bpm);
  }

  // The standalone program answers a start or a key false while it has no running
  // audio output; inside a music program the answer is always true.
  function sayIfUnheard(answer) {
    if (answer === false) status(NO_OUTPUT, true);
  }

  function transport(on, tick) {
    PLUG.call('czTransport', on, tick).then(sayIfUnheard);
  }

  function playFromBar(bar) {
    if (!song) return;
    if (!PLUG) {
      status(NO_BRIDGE_PLAY);
      return;
    }
    if (hostPlaying) return;
    var tick = Math.max(0, Math.min(song.bars, bar)) * BAR;
    if (playing) {
      transport(false, 0);
      setTimeout(function () { transport(true, tick); }, JUMP_GAP_MS);
    } else {
      transport(true, tick);
    }
    if (v.out === 'midi') status(MIDI_PLAYING);
  }

  function play() {
    if (!song) return;
    if (!PLUG) {
      status(NO_BRIDGE_PLAY);
      return;
    }
    if (hostPlaying) return;
    var start = !playing;
    transport(start, 0);
    if (start && v.out === 'midi') status(MIDI_PLAYING);
  }

  function download(bytes, name) {
    var url = URL.createObjectURL(new Blob([bytes], { type: 'application/zip' }));
    var a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(function () { URL.revokeObjectURL(url); }, DOWNLOAD_KEEP_MS);
  }

  function save() {
    if (!song) return;
    var pack = Engine.midiPack(forDaw(song));
    var name = pack.base + ' - MIDI files.zip';
    if (!PLUG) {
      download(pack.zip, name);
      status3('Saved "' + name + '" to your Downloads folder.');
      return;
    }
    // The answer: the saved file's path, empty text when cancelled, or {failed: folder}.
    PLUG.call('czSaveFile', name, L.b64(pack.zip)).then(function (answer) {
      if (typeof answer === 'string' && answer !== '') {
        status3('Saved to ' + answer + '. Unzip it to get each part as its own MIDI file.');
      } else if (answer && typeof answer.failed === 'string') {
        status3("Couldn't save into " + answer.failed + '. Choose a folder you can write to and try again.', true);
      } else {
        status3('Save cancelled.');
      }
    });
  }

  function dragAll() {
    if (!song) return;
    if (!PLUG) {
      status3(NO_BRIDGE_DRAG);
      return;
    }
    startDrag(Engine.fileBase(song) + ' - Full Song.mid', Engine.toMidi(forDaw(song)));
    status3('Drop it on an empty spot below your tracks. Each part gets its own track.');
  }

  function wireCard() {
    $('play').addEventListener('click', play);
    $('pbar').addEventListener('click', function (e) {
      var box = $('pbar').getBoundingClientRect();
      if (!song || !box.width) return;
      playFromBar((e.clientX - box.left) / box.width * song.bars);
    });
    onSeg('out', function (value) {
      if (!song) return;
      v.out = value;
      store.set(KEYS.out, value);
      syncOut();
      pushSong();
      renderParts();
      status(value === 'midi'
        ? 'Playing through your tracks. Hook them up once with the steps above.'
        : 'Playing Cadenzium sounds.');
    });
    onSeg('follow', function (value) {
      if (!song) return;
      v.follow = value === 'along';
      store.set(KEYS.follow, value);
      syncOut();
      pushSong();
      status(L.followStatus(v.follow, hostName()));
    });
    $('save').addEventListener('click', save);
    $('dragAll').addEventListener('dragstart', function (e) {
      e.preventDefault();
      dragAll();
    });
    $('dragAll').addEventListener('click', function () {
      status3('Hold the mouse button down on this button and pull it into an empty spot below your tracks.');
    });
    $('brandLink').addEventListener('click', function (e) {
      if (!PLUG) return;
      e.preventDefault();
      PLUG.call('czOpenUrl', $('brandLink').href);
    });
  }

  // ---------------------------------------------------------------------------
  // The update bar and the suggestion box: the only places the page talks to the
  // maker's website. Whatever the site answers reaches the page as text only, and
  // no request carries credentials.

  var UPDATE_DELAY_MS = 2000;
  var SUGGEST_TIMEOUT_MS = 15000;
  var THANKS_CLOSE_MS = 2500;
  var U = CZUpdateScreen;
  var shownUpdate = null;
  var sending = false;

  function saveUpdateSettings(patch) {
    CZUpdate.saveSettings(store, patch);
  }

  function showUpdate(found) {
    shownUpdate = found;
    $('updText').textContent = U.barText(found.version);
    $('updNotes').textContent = found.notes || '';
    $('updNotes').hidden = true;
    $('updWhat').hidden = !found.notes;
    $('updWhat').setAttribute('aria-expanded', 'false');
    $('updBar').hidden = false;
  }

  function checkForUpdate() {
    CZUpdate.run({
      fetchFn: window.fetch.bind(window),
      settings: CZUpdate.readSettings(store),
      product: U.PRODUCT,
      current: CFG.version,
      now: Date.now()
    }).then(function (result) {
      if (result.patch) saveUpdateSettings(result.patch);
      // The box may have been unchecked while the site was asked.
      if (result.show && result.found && $('updAuto').checked) showUpdate(result.found);
    }).catch(function () {});
  }

  function wireUpdate() {
    $('updAuto').checked = CZUpdate.checkOn(CZUpdate.readSettings(store));
    $('updAuto').addEventListener('change', function () {
      var on = $('updAuto').checked;
      saveUpdateSettings({ updateCheck: on });
      if (!on) $('updBar').hidden = true;
    });
    $('updWhat').addEventListener('click', function () {
      var open = $('updNotes').hidden;
      $('updNotes').hidden = !open;
      $('updWhat').setAttribute('aria-expanded', open ? 'true' : 'false');
    });
    $('updGet').addEventListener('click', function () {
      var url = shownUpdate && CZUpdate.safeUrl(shownUpdate.url);
      if (url && PLUG) PLUG.call('czOpenUrl', url);
    });
    $('updLater').addEventListener('click', function () {
      $('updBar').hidden = true;
      if (shownUpdate) saveUpdateSettings({ updateDismissed: shownUpdate.version });
    });
    // Inside the plug-in only: a page opened in an ordinary browser stays quiet.
    if (PLUG && typeof window.fetch === 'function') setTimeout(checkForUpdate, UPDATE_DELAY_MS);
  }

  function sgMessage(text, bad) {
    setStatus('sgMsg', text, bad);
  }

  function openSuggest() {
    sgMessage('', false);
    openDialog('suggestBack', $('sgText'));
  }

  function closeSuggest() {
    returnFocus(closeDialog('suggestBack'));
  }

  function postSuggestion(body) {
    var controller = typeof AbortController === 'function' ? new AbortController() : null;
    var timer = setTimeout(function () {
      if (controller) controller.abort();
    }, SUGGEST_TIMEOUT_MS);
    return window.fetch(CFG.suggestUrl, {
      method: 'POST',
      headers: { 'Content-Type': 'text/plain;charset=UTF-8' },
      body: body,
      credentials: 'omit',
      signal: controller ? controller.signal : undefined
    }).then(function (response) {
      return response.text().then(function (text) {
        return U.outcome(response.status, U.readAnswer(text));
      });
    }).then(function (result) {
      clearTimeout(timer);
      return result;
    }, function () {
      clearTimeout(timer);
      return { text: U.TEXTS.offline, bad: true, thanks: false };
    });
  }

  function sendSuggestion() {
    if (sending) return;
    var idea = $('sgText').value.trim();
    var email = $('sgEmail').value.trim();
    var problem = U.problem(idea, email);
    if (problem) {
      sgMessage(problem, true);
      if (problem === U.TEXTS.noIdea) $('sgText').focus();
      return;
    }
    sending = true;
    $('sgSend').disabled = true;
    sgMessage(U.TEXTS.sending, false);
    var body = U.suggestBody({
      text: idea,
      email: email,
      version: CFG.version,
      host: host.desc,
      style: U.styleName(Engine.GENRES, v.state.genre),
      website: $('sgWebsite').value
    });
    postSuggestion(body).then(function (result) {
      sending = false;
      $('sgSend').disabled = false;
      sgMessage(result.text, result.bad);
      if (!result.thanks) return;
      $('sgText').value = '';
      setTimeout(function () {
        if (U.isThanks($('sgMsg').textContent)) closeSuggest();
      }, THANKS_CLOSE_MS);
    });
  }

  function wireSuggest() {
    $('suggestBtn').addEventListener('click', openSuggest);
    $('sgSend').addEventListener('click', sendSuggestion);
    $('sgClose').addEventListener('click', closeSuggest);
  }

  // ---------------------------------------------------------------------------
  // Drum pads: which pads the drums that leave the program go to, the kits the user
  // read or learned, and the learn dialog

  var kits = CZKits.readKits(store.get(CZKits.KIT_STORE));
  var kitFromList = null;
  var learn = null;
  var LEARN_HINT = $('learnMsg').textContent;

  // The written store replaces whatever another instance wrote meanwhile.
  function rememberKit(lay) {
    var next = CZKits.withKit(kits, lay);
    if (next === kits) return;
    kits = next;
    store.set(CZKits.KIT_STORE, JSON.stringify(kits));
  }

  function renderKit() {
    var view = CZKits.kitView(v.kit, kits, kitFromList);
    var options = view.modes.map(function (m) { return new Option(m.label, m.value); });
    if (view.kits.length > 0) {
      var group = document.createElement('optgroup');
      group.label = 'Your kits';
      view.kits.forEach(function (k) { group.appendChild(new Option(k.label, k.value)); });
      options.push(group);
    }
    var menu = $('kitMode');
    menu.replaceChildren.apply(menu, options);
    menu.value = view.selected;
    $('kitPick').hidden = !view.showPick;
    $('kitLearn').hidden = !view.showLearn;
    $('kitHint').textContent = view.hint;
    $('kitHint').classList.toggle('warn', view.warn);
  }

  // A new choice is saved with the song, so the plug-in and the project get it.
  function setKit(k, msg, fromList) {
    v.kit = L.cleanKit(k);
    kitFromList = typeof fromList === 'string' ? fromList : null;
    rememberKit(v.kit);
    renderKit();
    pushSong();
    if (msg) status3(msg);
  }

  function chooseKit(value) {
    if (value === 'gm') {
      setKit(null, CZKits.GM_CHOSEN);
    } else if (value === 'standard') {
      setKit({ mode: 'standard' }, CZDrumMap.standard().text);
    } else if (value === 'maschine') {
      renderKit();
      pickKit();
    } else if (value === 'learned') {
      renderKit();
      openLearn();
    } else {
      var listed = CZKits.listedKit(kits, value);
      if (listed) setKit(listed.lay, listed.lay.text, listed.name);
      else renderKit();
    }
  }

  // The old choice stays when a kit can't be read.
  function takeKitFile(size, read, name) {
    CZKits.readKitBytes(size, read, name).then(function (lay) {
      if (lay.ok) {
        setKit(lay, lay.text);
        return;
      }
      renderKit();
      status3(lay.error, true);
    });
  }

  // Inside the plug-in the native dialog reads the file; a plain browser has the
  // hidden file input, whose change ends the pick.
  function pickKit() {
    if (!PLUG) {
      var input = $('kitFileIn');
      input.value = '';
      input.click();
      return;
    }
    PLUG.call('czPickKit').then(function (answer) {
      var file = CZKits.pickedFile(answer);
      if (!file) {
        renderKit();
        return;
      }
      takeKitFile(file.bytes.length, function () { return file.bytes; }, file.name);
    });
  }

  function onKitFile() {
    var file = $('kitFileIn').files[0];
    if (!file) {
      renderKit();
      return;
    }
    takeKitFile(file.size, function () {
      return file.arrayBuffer().then(function (buffer) { return new Uint8Array(buffer); });
    }, file.name);
  }

  function drawLearn() {
    var view = CZKits.learnView(learn);
    $('learnStep').textContent = view.step;
    $('learnSkip').hidden = !view.skip;
    var list = $('learnList');
    list.replaceChildren();
    view.lines.forEach(function (line) {
      var item = el('li', line.now ? 'now' : '', line.label);
      if (line.value) item.appendChild(el('b', '', line.value));
      list.appendChild(item);
    });
    $('learnWarn').textContent = view.warn;
    $('learnWarn').hidden = view.warn === '';
    var save = $('learnSave');
    save.disabled = !view.canSave;
    if (view.saveTitle) save.title = view.saveTitle;
    else save.removeAttribute('title');
  }

  // While the dialog is open inside the plug-in, the processor reports the notes
  // played into it instead of playing them.
  function openLearn() {
    learn = CZKits.learnStart();
    $('learnMsg').textContent = PLUG ? LEARN_HINT : CZKits.NO_BRIDGE_LEARN;
    drawLearn();
    openDialog('learnBack', $('learnSkip'));
    if (PLUG) PLUG.call('czLearn', true);
  }

  function closeLearn() {
    if (PLUG && learn) PLUG.call('czLearn', false);
    learn = null;
    var opener = closeDialog('learnBack');
    renderKit();
    returnFocus(opener);
  }

  function onLearnNote(payload) {
    var next = CZKits.learnNote(learn, payload, performance.now());
    if (next === learn) return;
    learn = next;
    drawLearn();
  }

  function skipStep() {
    if (!learn) return;
    learn = CZKits.learnSkip(learn);
    drawLearn();
  }

  // The learned kit replaces the previous one of the same name in "Your kits".
  function saveLearned() {
    if (!learn) return;
    var lay = CZDrumMap.fromLearned(CZKits.LEARNED_NAME, learn.learned);
    if (!lay.ok) {
      $('learnMsg').textContent = lay.error;
      return;
    }
    closeLearn();
    setKit(lay, lay.text);
  }

  function wireKits() {
    $('kitMode').addEventListener('change', function () { chooseKit($('kitMode').value); });
    $('kitPick').addEventListener('click', pickKit);
    $('kitLearn').addEventListener('click', openLearn);
    $('kitFileIn').addEventListener('change', onKitFile);
    $('kitFileIn').addEventListener('cancel', function () { renderKit(); });
    $('learnSkip').addEventListener('click', skipStep);
    $('learnSave').addEventListener('click', saveLearned);
    $('learnCancel').addEventListener('click', closeLearn);
    document.addEventListener('keydown', function (e) {
      if ($('learnBack').hidden || e.key !== 'Escape') return;
      e.preventDefault();
      closeLearn();
    });
    if (PLUG) PLUG.on('czLearnNote', onLearnNote);
  }

  // ---------------------------------------------------------------------------
  // The chord strip, the chord picker and the keyboard pads

  var NO_BRIDGE_PADS = 'The pads play inside your music program.';
  var PAD_VELOCITY = 100;

  // The picker's place {bar, slot} while it is open; the input keys pads hold down.
  var pick = null;
  var heldPads = new Set();

  function renderChords() {
    var strip = $('chordStrip');
    strip.replaceChildren();
    var shown = !!song && Array.isArray(song.barSyms) && song.barSyms.length > 0;
    $('chordBlock').hidden = !shown;
    $('chordReset').hidden = !(shown && Object.keys(v.state.chordOverrides).length > 0);
    if (!shown) {
      closePicker();
      return;
    }
    CZChords.stripGroups(song).forEach(function (group) {
      var sec = el('div', 'sec');
      if (group.label) sec.appendChild(el('div', 'secLabel', group.label));
      var bars = el('div', 'bars');
      group.bars.forEach(function (b) {
        var cell = el('div', 'bar');
        b.chords.forEach(function (c) { cell.appendChild(chordButton(b.bar, c.slot, c.sym)); });
        bars.appendChild(cell);
      });
      sec.appendChild(bars);
      strip.appendChild(sec);
    });
    if (pick) openPicker(pick.bar, pick.slot, true);
  }

  function chordButton(bar, slot, sym) {
    var picked = hasOwn(v.state.chordOverrides, CZChords.chordKey(bar, slot));
    var b = el('button', picked ? 'changed' : '', Engine.chordName(song.key, sym));
    b.type = 'button';
    b.title = 'Bar ' + (bar + 1) + ': change this chord';
    b.dataset.bar = String(bar);
    b.dataset.slot = String(slot);
    b.setAttribute('aria-expanded', isPicked(bar, slot) ? 'true' : 'false');
    b.addEventListener('click', function () { openPicker(bar, slot, false); });
    return b;
  }

  function isPicked(bar, slot) {
    return pick !== null && pick.bar === bar && pick.slot === slot;
  }

  function closePicker() {
    pick = null;
    $('chordPick').hidden = true;
  }

  function chordAt(bar, slot) {
    var chords = song && Array.isArray(song.barSyms) ? song.barSyms[bar] : null;
    return Array.isArray(chords) && chords[slot] ? chords[slot] : null;
  }

  // Opens the picker on one chord; a second click on the open chord closes it, and
  // `keep` reopens it where it was after the strip was drawn again.
  function openPicker(bar, slot, keep) {
    var entry = chordAt(bar, slot);
    if (!entry) {
      closePicker();
      return;
    }
    if (!keep && isPicked(bar, slot)) {
      closePicker();
      renderChords();
      showChord(bar, slot);
      return;
    }
    pick = { bar: bar, slot: slot };
    $('chordPickTxt').textContent = CZChords.pickerText(bar, slot, song.barSyms[bar].length, song.keyName);
    var opts = $('chordPickOpts');
    opts.replaceChildren();
    CZChords.pickerSyms(entry.sym, song.mode).forEach(function (sym) {
      var b = el('button', '', Engine.chordName(song.key, sym));
      b.type = 'button';
      b.title = sym;
      setPressed(b, sym === entry.sym);
      b.addEventListener('click', function () { setChord(bar, slot, sym); });
      opts.appendChild(b);
    });
    var key = CZChords.chordKey(bar, slot);
    if (hasOwn(v.state.chordOverrides, key)) {
      var back = el('button', 'ghost', 'Back to the made chord');
      back.type = 'button';
      back.addEventListener('click', function () { backToMadeChord(bar, slot, key); });
      opts.appendChild(back);
    }
    $('chordPick').hidden = false;
    $('chordStrip').querySelectorAll('button').forEach(function (b) {
      b.setAttribute('aria-expanded', isPicked(Number(b.dataset.bar), Number(b.dataset.slot)) ? 'true' : 'false');
    });
    // Below a long strip the picker can open outside the window; a rebuild that
    // reopens it leaves the view where the user is.
    if (!keep) $('chordPick').scrollIntoView({ block: 'nearest' });
  }

  // Once the picker closes, the view and the focus go back to the chord it was opened on.
  function showChord(bar, slot) {
    var b = $('chordStrip').querySelector('button[data-bar="' + bar + '"][data-slot="' + slot + '"]');
    if (!b) return;
    b.focus({ preventScroll: true });
    b.scrollIntoView({ block: 'nearest' });
  }

  // A picked chord is not guarded: edited parts keep their notes through the rebuild.
  function setChord(bar, slot, sym) {
    closePicker();
    var entry = chordAt(bar, slot);
    if (!entry || entry.sym === sym) {
      renderChords();
      showChord(bar, slot);
      return;
    }
    var picks = Object.assign({}, v.state.chordOverrides);
    picks[CZChords.chordKey(bar, slot)] = sym;
    v.state.chordOverrides = picks;
    regen();
    showChord(bar, slot);
    status(CZChords.pickedStatus(bar, Engine.chordName(song.key, sym), CZChords.editedChordNames(song, v.edits)));
  }

  function backToMadeChord(bar, slot, key) {
    var picks = Object.assign({}, v.state.chordOverrides);
    delete picks[key];
    v.state.chordOverrides = picks;
    closePicker();
    regen();
    showChord(bar, slot);
    status(CZChords.madeAgainStatus(bar));
  }

  function resetChords() {
    v.state.chordOverrides = {};
    closePicker();
    if (song) regen();
    status('The chords are back to the ones Cadenzium made.');
  }

  // Held pads are let go first: the new song's chords may sit on other keys.
  function renderPads() {
    var box = $('pads');
    if (box.children.length > 0 && PLUG) heldPads.forEach(function (key) { PLUG.call('czKey', false, key, 0); });
    heldPads.clear();
    box.replaceChildren();
    box.hidden = !(v.keysOn && song);
    setPressed($('keysBtn'), v.keysOn);
    if (!song) return;
    var chords = CZPlugin.chordKeys(song);
    $('keysHint').textContent = CZChords.padsHint(v.keysOn, chords, song.keyName);
    if (!v.keysOn) return;
    chords.forEach(function (chord) { box.appendChild(padButton(chord)); });
  }

  function padButton(chord) {
    var pad = el('button', 'pad');
    pad.type = 'button';
    pad.appendChild(el('span', 'padName', chord.name));
    pad.appendChild(el('span', 'padSym', chord.sym));
    pad.dataset.key = String(chord.key);
    pad.setAttribute('aria-label', 'Chord pad ' + chord.name);
    var down = false;
    pad.addEventListener('pointerdown', function (e) {
      if (e.button !== 0) return;
      e.preventDefault();
      if (down) return;
      down = true;
      pad.classList.add('down');
      try {
        pad.setPointerCapture(e.pointerId);
      } catch (err) {
        // Without the capture a release outside the pad is missed; blur still lets go.
      }
      if (!PLUG) {
        status(NO_BRIDGE_PADS);
        return;
      }
      heldPads.add(chord.key);
      PLUG.call('czKey', true, chord.key, PAD_VELOCITY).then(sayIfUnheard);
    });
    var letGo = function () {
      if (!down) return;
      down = false;
      pad.classList.remove('down');
      // A pad drawn over by a new song was let go then; its late release sends nothing.
      if (heldPads.delete(chord.key) && PLUG) PLUG.call('czKey', false, chord.key, 0);
    };
    ['pointerup', 'pointercancel', 'lostpointercapture'].forEach(function (type) { pad.addEventListener(type, letGo); });
    return pad;
  }

  function cancelHeldPads() {
    $('pads').querySelectorAll('.pad.down').forEach(function (pad) {
      pad.dispatchEvent(new PointerEvent('pointercancel'));
    });
  }

  // The plug-in also lets go of everything when its window closes.
  function releaseScreenNotes() {
    if (!PLUG) return;
    heldPads.forEach(function (key) { PLUG.call('czKey', false, key, 0); });
    heldPads.clear();
    if (roll.sounding) soundOff();
  }

  function toggleKeys() {
    if (!song) return;
    v.keysOn = !v.keysOn;
    renderPads();
    pushSong();
    status(v.keysOn ? 'Play from my keyboard is on.' : 'Play from my keyboard is off.');
  }

  function wireChords() {
    $('chordReset').addEventListener('click', resetChords);
    $('keysBtn').addEventListener('click', toggleKeys);
    window.addEventListener('blur', cancelHeldPads);
    window.addEventListener('pagehide', releaseScreenNotes);
  }

  // ---------------------------------------------------------------------------
  // The note editor and the dialogs' keys

  var R = CZRoll;
  var ROLL_DEFAULT_COLOR = '#f0a43a';
  var ROLL_COLORS = {
    back: '#12151a', blackRow: '#0e1115', whiteRow: '#171b21', rowLine: '#232830',
    bar: '#4a5362', beat: '#2f3541', step: '#1f242c', text: '#959ca8', gutter: '#171a20', gutterLine: '#2b3039',
    selected: '#ffffff', handle: 'rgba(0,0,0,.35)'
  };
  var ROLL_FONT = '10px ui-monospace, monospace';
  var AUDITION_MIN = 50;
  var AUDITION_DEFAULT = 90;
  var LIVE_DEFAULT = 100;

  var roll = { part: null, notes: [], sel: -1, drag: null, lo: 48, hi: 84, sounding: null, lastLen: 240, cw: 0, ch: 0 };

  function copyNote(x) {
    return { t: x.t, d: x.d, n: x.n, v: x.v };
  }

  function rollTotal() {
    return song.bars * BAR;
  }

  function rollView() {
    var wrap = $('rollWrap');
    return { hi: roll.hi, lo: roll.lo, sl: wrap.scrollLeft, st: wrap.scrollTop, w: roll.cw, h: roll.ch };
  }

  function rollInfo(note) {
    $('rollInfo').textContent = note ? R.infoText(note) : '';
  }

  function openRoll(part) {
    roll.part = part;
    roll.notes = part.notes.map(copyNote);
    roll.sel = -1;
    roll.drag = null;
    var range = R.noteRange(roll.notes);
    roll.lo = range.lo;
    roll.hi = range.hi;
    $('rollTitle').textContent = 'Edit notes: ' + part.name;
    rollInfo(null);
    openDialog('rollBack', $('rollDone'));
    var wrap = $('rollWrap');
    wrap.scrollLeft = 0;
    rollSize();
    wrap.scrollTop = R.centreScroll(roll.hi, range.mean, roll.ch);
    drawRoll();
  }

  function closeRoll() {
    if ($('rollBack').hidden) return;
    soundOff();
    roll.drag = null;
    var opener = closeDialog('rollBack');
    roll.part = null;
    returnFocus(opener);
  }

  // The canvas covers only the visible part of the scroll area; a box behind it as
  // large as the whole song gives the area its scroll range.
  function rollSize() {
    var canvas = $('rollCanvas');
    var inner = canvas.parentElement;
    if (!inner.classList.contains('roll-inner')) {
      inner = el('div', 'roll-inner');
      canvas.replaceWith(inner);
      inner.appendChild(canvas);
    }
    inner.style.width = (R.GUT + rollTotal() * R.PXT) + 'px';
    inner.style.height = ((roll.hi - roll.lo + 1) * R.ROWH) + 'px';
    var wrap = $('rollWrap');
    roll.cw = wrap.clientWidth;
    roll.ch = wrap.clientHeight;
    var ratio = window.devicePixelRatio || 1;
    canvas.width = Math.round(roll.cw * ratio);
    canvas.height = Math.round(roll.ch * ratio);
    canvas.style.width = roll.cw + 'px';
    canvas.style.height = roll.ch + 'px';
    canvas.dataset.hi = String(roll.hi);
    canvas.dataset.lo = String(roll.lo);
    canvas.dataset.gut = String(R.GUT);
    canvas.dataset.rowh = String(R.ROWH);
    canvas.dataset.pxt = String(R.PXT);
  }

  function drawRoll() {
    var canvas = $('rollCanvas');
    if (!canvas || !roll.part || !roll.cw) return;
    var g = canvas.getContext('2d');
    var ratio = canvas.width / roll.cw;
    var view = rollView();
    var w = roll.cw;
    var h = roll.ch;
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.globalAlpha = 1;
    g.font = ROLL_FONT;
    g.textBaseline = 'top';
    g.fillStyle = ROLL_COLORS.back;
    g.fillRect(0, 0, w, h);
    var rows = R.visibleRows(view);
    rows.forEach(function (row) {
      g.fillStyle = R.isBlackKey(row.n) ? ROLL_COLORS.blackRow : ROLL_COLORS.whiteRow;
      g.fillRect(R.GUT, row.y, w - R.GUT, R.ROWH);
      g.fillStyle = ROLL_COLORS.rowLine;
      g.fillRect(R.GUT, row.y + R.ROWH - 1, w - R.GUT, 1);
    });
    R.gridLines(view, rollTotal()).forEach(function (line) {
      g.fillStyle = ROLL_COLORS[line.kind];
      g.fillRect(line.x - 0.5, 0, 1, h);
      if (line.kind !== 'bar') return;
      g.fillStyle = ROLL_COLORS.text;
      g.fillText(String(line.t / BAR + 1), line.x + 3, 1);
    });
    drawNotes(g, view);
    g.fillStyle = ROLL_COLORS.gutter;
    g.fillRect(0, 0, R.GUT, h);
    rows.forEach(function (row) {
      if (row.n % 12 !== 0) return;
      g.fillStyle = ROLL_COLORS.text;
      g.fillText(R.noteName(row.n), 5, row.y + 2);
      g.fillStyle = ROLL_COLORS.gutterLine;
      g.fillRect(0, row.y + R.ROWH - 1, R.GUT, 1);
    });
    g.fillStyle = ROLL_COLORS.gutterLine;
    g.fillRect(R.GUT - 1, 0, 1, h);
  }

  // Later notes over earlier ones; the selected one outlined, the others with a dark
  // strip at their right end where they resize.
  function drawNotes(g, view) {
    var color = roll.part.color || ROLL_DEFAULT_COLOR;
    roll.notes.forEach(function (note, i) {
      var r = R.visibleRect(note, view);
      if (!r) return;
      g.globalAlpha = R.noteAlpha(note.v);
      g.fillStyle = color;
      g.fillRect(r.x, r.y + 1, r.w, R.ROWH - 2);
      g.globalAlpha = 1;
      if (i === roll.sel) {
        g.strokeStyle = ROLL_COLORS.selected;
        g.lineWidth = 2;
        g.strokeRect(r.x + 1, r.y + 2, r.w - 2, R.ROWH - 4);
      } else {
        g.fillStyle = ROLL_COLORS.handle;
        g.fillRect(r.right - 2, r.y + 1, 2, R.ROWH - 2);
      }
    });
  }

  function live(on, note, velocity) {
    if (!PLUG || !roll.part) return;
    PLUG.call('czLive', on, roll.part.ch + 1, note, velocity || LIVE_DEFAULT);
  }

  function soundOn(note, velocity) {
    soundOff();
    roll.sounding = note;
    live(true, note, Math.max(AUDITION_MIN, velocity || AUDITION_DEFAULT));
  }

  function soundOff() {
    if (roll.sounding === null) return;
    live(false, roll.sounding, 0);
    roll.sounding = null;
  }

  function rollPoint(e) {
    var box = $('rollCanvas').getBoundingClientRect();
    return { x: e.clientX - box.left, y: e.clientY - box.top };
  }

  function rollDown(e) {
    if (e.button !== 0 || !roll.part) return;
    e.preventDefault();
    var p = rollPoint(e);
    if (p.x < R.GUT) return;
    var view = rollView();
    var hit = R.hitNote(roll.notes, p.x, p.y, view);
    var fresh = hit === null;
    if (fresh) {
      roll.notes.push(R.newNote(p.x, p.y, view, rollTotal(), roll.lastLen));
      hit = { i: roll.notes.length - 1, edge: false };
    }
    var note = roll.notes[hit.i];
    roll.sel = hit.i;
    roll.drag = {
      i: hit.i, mode: hit.edge ? 'size' : 'move', x0: p.x, y0: p.y,
      off: R.tickOf(p.x, view) - note.t, moved: fresh, fresh: fresh
    };
    try {
      $('rollCanvas').setPointerCapture(e.pointerId);
    } catch (err) {
      // Without the capture the page's own release still ends the gesture.
    }
    if (!hit.edge) soundOn(note.n, note.v);
    rollInfo(note);
    drawRoll();
  }

  // Only a size gesture changes the length of the next new note: a note cut short at
  // the song's end says nothing about the length the user wants.
  function rollMove(e) {
    if (!roll.part) return;
    var p = rollPoint(e);
    var view = rollView();
    var drag = roll.drag;
    if (!drag) {
      $('rollCanvas').style.cursor = rollCursor(p, view);
      return;
    }
    var note = roll.notes[drag.i];
    if (!note) return;
    if (!drag.moved) {
      if (R.isClick(drag.x0, drag.y0, p.x, p.y)) return;
      drag.moved = true;
    }
    if (drag.mode === 'size') {
      note.d = R.sizedLength(note, p.x, view, rollTotal());
      roll.lastLen = note.d;
    } else {
      var to = R.movedTo(note, p.x, p.y, drag.off, view, rollTotal());
      note.t = to.t;
      if (to.n !== note.n) {
        note.n = to.n;
        soundOn(note.n, note.v);
      }
    }
    rollInfo(note);
    drawRoll();
  }

  function rollCursor(p, view) {
    var hit = p.x < R.GUT ? null : R.hitNote(roll.notes, p.x, p.y, view);
    if (!hit) return 'crosshair';
    return hit.edge ? 'ew-resize' : 'grab';
  }

  // Ends a gesture however the pointer lets go (released anywhere, cancelled, capture
  // lost), so no auditioned note keeps sounding.
  function rollUp() {
    var drag = roll.drag;
    roll.drag = null;
    soundOff();
    if (!drag || !roll.part) return;
    if (drag.moved) commitRoll();
    else drawRoll();
  }

  function rollContext(e) {
    e.preventDefault();
    if (!roll.part) return;
    var p = rollPoint(e);
    if (p.x < R.GUT) return;
    var hit = R.hitNote(roll.notes, p.x, p.y, rollView());
    if (hit) removeNote(hit.i);
  }

  function removeNote(i) {
    roll.notes.splice(i, 1);
    roll.sel = -1;
    rollInfo(null);
    commitRoll('Note removed from ' + roll.part.name + '.');
  }

  function deleteSelected() {
    if (!roll.part || roll.sel < 0 || !roll.notes[roll.sel]) {
      $('rollInfo').textContent = 'Click a note first, then delete it.';
      return;
    }
    removeNote(roll.sel);
  }

  function commitRoll(message) {
    var part = roll.part;
    var kind = part.role;
    var sorted = R.sortNotes(roll.notes);
    roll.notes = sorted.map(copyNote);
    roll.sel = -1;
    v.edits[kind] = sorted;
    song.parts.forEach(function (p) {
      if (p.role === kind) p.notes = sorted.map(copyNote);
    });
    renderParts();
    pushSong();
    drawRoll();
    status(message || part.name + ' is edited. It stays as you made it when you change other parts.');
  }

  function revertRoll() {
    if (!roll.part) return;
    var kind = roll.part.role;
    var id = roll.part.id;
    delete v.edits[kind];
    regen();
    var part = song.parts.find(function (p) { return p.id === id; }) ||
      song.parts.find(function (p) { return p.role === kind; });
    if (!part) {
      closeRoll();
      return;
    }
    roll.part = part;
    roll.notes = part.notes.map(copyNote);
    roll.sel = -1;
    rollSize();
    drawRoll();
    status(part.name + ' is back to the notes Cadenzium made.');
  }

  // The hand-edit dialog answers first and takes every key while it is open; then the
  // note editor; then the suggestion dialog.
  function onDialogKey(e) {
    keepTabInDialog(e);
    if (!$('lossBack').hidden) {
      if (e.key === 'Escape') {
        e.preventDefault();
        closeLoss(false);
      }
      return;
    }
    if (!$('rollBack').hidden) {
      if (e.key === 'Escape') {
        closeRoll();
      } else if ((e.key === 'Delete' || e.key === 'Backspace') && e.target.tagName !== 'INPUT') {
        e.preventDefault();
        deleteSelected();
      }
      return;
    }
    if (e.key === 'Escape') closeSuggest();
  }

  function wireRoll() {
    var canvas = $('rollCanvas');
    canvas.addEventListener('pointerdown', rollDown);
    canvas.addEventListener('pointermove', rollMove);
    canvas.addEventListener('lostpointercapture', rollUp);
    window.addEventListener('pointerup', rollUp);
    window.addEventListener('pointercancel', rollUp);
    canvas.addEventListener('contextmenu', rollContext);
    $('rollWrap').addEventListener('scroll', drawRoll);
    window.addEventListener('resize', function () {
      if (!roll.part) return;
      rollSize();
      drawRoll();
    });
    $('rollDone').addEventListener('click', closeRoll);
    $('rollDel').addEventListener('click', deleteSelected);
    $('rollRevert').addEventListener('click', revertRoll);
    onBackdrop('rollBack', closeRoll);
    onBackdrop('suggestBack', closeSuggest);
    document.addEventListener('keydown', onDialogKey);
  }

  // ---------------------------------------------------------------------------
  // Start-up

  function showHostName() {
    document.querySelectorAll('.hostName').forEach(function (slot) { slot.textContent = hostName(); });
    var studioOne = host.key === 'studioone';
    $('dropWin').hidden = !studioOne;
    $('dropWarn').hidden = !studioOne;
  }

  function newInstance() {
    v.state.key = Engine.pickKey(Math.random, L.recentKeys(recent));
    syncControls();
    regen();
    remember();
  }

  // A reopened project shows the song it saved and sends nothing: the plug-in already
  // plays the saved message.
  function reopen(saved, how) {
    var bpm = saved.bpm;
    if (typeof bpm === 'number' && bpm >= 20 && bpm <= 400) v.state.bpm = bpm;
    var notice = how === 'v1' ? V1_NOTICE : (saved.ui.engine !== 3 ? OLD_NOTICE : '');
    try {
      song = L.makeSong(v.state, v.trackSet, v.edits);
      madeBpm = v.state.bpm;
      L.adoptSaved(song, saved, how);
    } catch (e) {
      // Never overwrite a saved song the screen cannot rebuild: show one made from the
      // default settings instead and leave the plug-in playing the saved one.
      v = L.defaultVars(Math.random, { out: v.out, follow: v.follow });
      if (!host.bpm) v.state.bpm = Engine.suggestBpm(v.state.genre, v.state.seeds.song);
      song = L.makeSong(v.state, v.trackSet, v.edits);
      madeBpm = v.state.bpm;
      notice = NOT_REBUILT;
    }
    if (host.bpm) {
      song.bpm = host.bpm;
      v.state.bpm = host.bpm;
    }
    fillPickers();
    syncControls();
    render();
    if (notice) status(notice);
  }

  function askHost() {
    return PLUG.call('czHostName').then(function (answer) {
      var text = typeof answer === 'string' ? answer : '';
      host.key = L.hostKeyOf(text);
      host.desc = L.hostDescOf(text);
    }).catch(function () {}).then(showHostName);
  }

  function askSong() {
    return PLUG.call('czGetSong').then(function (text) {
      var saved = typeof text === 'string' && text !== '' ? JSON.parse(text) : null;
      var result = L.restore(saved, v);
      v = result.vars;
      return result.how ? { saved: saved, how: result.how } : null;
    }).catch(function () { return null; });
  }

  function askTempo() {
    return PLUG.call('czGetPos').then(function (pos) {
      var bpm = L.hostTempo(pos !== null && typeof pos === 'object' ? pos.bpm : 0);
      if (bpm) host.bpm = bpm;
    }).catch(function () {});
  }

  function startUp() {
    var reopened = null;
    var asked = !PLUG ? Promise.resolve() : askHost()
      .then(askSong)
      .then(function (found) { reopened = found; })
      .then(askTempo)
      .then(function () { PLUG.on('czPos', onPos); });
    return asked.then(function () {
      if (!host.bpm) {
        v.state.bpm = reopened
          ? Engine.GENRES[v.state.genre].bpm
          : Engine.suggestBpm(v.state.genre, v.state.seeds.song);
      }
      if (reopened) reopen(reopened.saved, reopened.how);
      else newInstance();
    });
  }

  wireControls();
  wireCard();
  wireUpdate();
  wireSuggest();
  wireKits();
  wireChords();
  wireRoll();
  syncControls();
  fillPickers();
  syncOut();
  renderKit();
  startUp();
})();
