'use strict';
// The song a sent message stands for, written again by the engine from the saved
// settings: what the page shows, drags and saves must be this song.
const { loadScripts } = require('../../js/helpers/load-scripts');

const { Engine, CZPlugin, CZScreen } = loadScripts(
  'app/app/engine.js', 'app/app/drummap.js', 'plugin/web/plugin-core.js', 'plugin/web/screen-logic.js');

function songOf(message) {
  const ui = message.ui;
  const edits = {};
  Object.keys(ui.edits).forEach((k) => { edits[k] = ui.edits[k].map(([t, d, n, v]) => ({ t, d, n, v })); });
  const song = Engine.generate(Object.assign({}, ui.state, { tracks: CZScreen.tracksFor(ui.trackSet) }));
  CZPlugin.assignChannels(song, (kind) => Engine.ROLES[kind].drum);
  return CZScreen.applyEdits(song, edits, ui.state.octave);
}

function noteRows(notes) {
  return notes.map((n) => [n.t, Math.max(10, n.d), n.n, n.v]);
}

// A project saved by the plug-in: the song message the screen sends for fixed seeds
// in A minor, with whatever `change` sets in the screen's variables first.
function savedProject(change = () => {}) {
  const vars = CZScreen.defaultVars(() => 0.5, { out: 'builtin', follow: false });
  vars.state.seeds = { song: 1, chords: 7, drums: 3, bass: 4, melody: 5 };
  vars.state.key = 9;
  vars.state.keyAuto = false;
  change(vars);
  return CZScreen.songMessage(CZScreen.makeSong(vars.state, vars.trackSet, vars.edits), vars);
}

module.exports = { Engine, CZPlugin, CZScreen, songOf, noteRows, savedProject };
