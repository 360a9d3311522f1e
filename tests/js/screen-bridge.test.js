'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');

const { loadScripts } = require('./helpers/load-scripts');

const { CZScreen } = loadScripts('app/app/engine.js', 'app/app/drummap.js', 'plugin/web/plugin-core.js', 'plugin/web/screen-logic.js');

// A stand-in for the web bridge's backend: it records what the page emits and
// delivers the editor's events.
function fakeBackend() {
  const listeners = new Map();
  const emitted = [];
  return {
    emitted,
    addEventListener(name, fn) {
      if (!listeners.has(name)) listeners.set(name, []);
      listeners.get(name).push(fn);
    },
    emitEvent(name, payload) {
      emitted.push({ name, payload });
    },
    deliver(name, payload) {
      (listeners.get(name) || []).forEach((fn) => fn(payload));
    },
  };
}

describe('makePlug', () => {
  it('is null without a backend that can emit and listen', () => {
    for (const backend of [undefined, null, {}, { emitEvent() {} }, { addEventListener() {}, emitEvent: 1 }]) {
      assert.equal(CZScreen.makePlug(backend), null);
    }
  });

  it('numbers calls from 1, sends their arguments and resolves each with its own answer', async () => {
    const backend = fakeBackend();
    const plug = CZScreen.makePlug(backend);
    const first = plug.call('czHostName');
    const second = plug.call('czTransport', true, 3840);
    assert.deepEqual(backend.emitted, [
      { name: '__juce__invoke', payload: { name: 'czHostName', params: [], resultId: 1 } },
      { name: '__juce__invoke', payload: { name: 'czTransport', params: [true, 3840], resultId: 2 } },
    ]);
    backend.deliver('__juce__complete', { promiseId: 2, result: true });
    backend.deliver('__juce__complete', { promiseId: 1, result: 'Reaper' });
    assert.deepEqual(await Promise.all([first, second]), ['Reaper', true]);
    assert.equal(plug.waiting.size, 0);
  });

  it('ignores answers nobody waits for and keeps unanswered calls waiting', async () => {
    const backend = fakeBackend();
    const plug = CZScreen.makePlug(backend);
    let settled = false;
    plug.call('czPickKit').then(() => { settled = true; });
    for (const done of [{ promiseId: 9, result: 'x' }, { promiseId: '1', result: 'x' }, null, 'text', { result: 1 }]) {
      backend.deliver('__juce__complete', done);
    }
    await new Promise((resolve) => setImmediate(resolve));
    assert.equal(settled, false);
    assert.deepEqual([...plug.waiting.keys()], [1]);
  });

  it('resolves a call once, however often its answer comes', async () => {
    const backend = fakeBackend();
    const plug = CZScreen.makePlug(backend);
    const answer = plug.call('czGetSong');
    backend.deliver('__juce__complete', { promiseId: 1, result: 'first' });
    backend.deliver('__juce__complete', { promiseId: 1, result: 'second' });
    assert.equal(await answer, 'first');
  });

  it('hands editor events to their handlers', () => {
    const backend = fakeBackend();
    const plug = CZScreen.makePlug(backend);
    const seen = [];
    plug.on('czPos', (pos) => seen.push(pos));
    backend.deliver('czPos', { tick: 480, playing: true, host: false, bpm: 120 });
    assert.deepEqual(seen, [{ tick: 480, playing: true, host: false, bpm: 120 }]);
  });
});

describe('b64', () => {
  it('gives standard Base64 with padding, across slice boundaries', () => {
    for (const size of [0, 1, 2, 3, 0x7fff, 0x8000, 0x8001, 0x10000 + 7, 200000]) {
      const bytes = new Uint8Array(size).map((_, i) => (i * 131 + 7) & 0xff);
      assert.equal(CZScreen.b64(bytes), Buffer.from(bytes).toString('base64'), String(size));
    }
    assert.equal(CZScreen.b64([0, 255, 16]), 'AP8Q');
  });
});

describe('makeStore', () => {
  function memory() {
    const data = new Map();
    return { getItem: (k) => (data.has(k) ? data.get(k) : null), setItem: (k, v) => data.set(k, String(v)) };
  }

  it('reads back what it wrote', () => {
    const store = CZScreen.makeStore(memory);
    const local = memory();
    const same = CZScreen.makeStore(() => local);
    assert.equal(store.get('k'), null);
    same.set('cadenzium-plugin-out', 'midi');
    assert.equal(same.get('cadenzium-plugin-out'), 'midi');
  });

  it('reads null and writes nothing when local storage fails in any way', () => {
    const failing = [
      () => { throw new Error('SecurityError'); },
      () => null,
      () => ({ getItem() { throw new Error('denied'); }, setItem() { throw new Error('QuotaExceededError'); } }),
      () => ({ getItem: () => 42, setItem() {} }),
    ];
    for (const getStorage of failing) {
      const store = CZScreen.makeStore(getStorage);
      assert.equal(store.get('cadenzium-plugin-out'), null);
      assert.doesNotThrow(() => store.set('cadenzium-plugin-out', 'midi'));
    }
  });
});

describe('stored preferences', () => {
  it('reads the output and follow choices exactly', () => {
    assert.deepEqual(['midi', 'MIDI', 'builtin', null, ''].map(CZScreen.readOut), ['midi', 'builtin', 'builtin', 'builtin', 'builtin']);
    assert.deepEqual(['along', 'yes', 'Along', null].map(CZScreen.readFollow), [true, false, false, false]);
  });
});

describe('readRecent, withRecent and recentKeys', () => {
  const sig = (key) => [`key:${key}`, 'title:X Y', 'loopV:i'];

  it('keeps the first 8 signatures that are lists of texts', () => {
    const list = Array.from({ length: 12 }, (_, i) => sig(i));
    list.splice(1, 0, ['key:3', 7], 'key:1', null, []);
    const recent = CZScreen.readRecent(JSON.stringify(list));
    assert.equal(recent.length, 8);
    assert.deepEqual(recent[0], sig(0));
    assert.deepEqual(recent[1], [], 'an empty list is a list of texts');
    assert.deepEqual(recent[7], sig(6));
  });

  it('ignores stored text that is no list', () => {
    for (const text of [null, 'not json', '{"a":1}', '"x"', '5']) assert.deepEqual(CZScreen.readRecent(text), []);
  });

  it('puts the newest signature first and keeps 8', () => {
    let recent = [];
    for (let k = 0; k < 10; k++) recent = CZScreen.withRecent(recent, sig(k));
    assert.deepEqual(recent.map((s) => s[0]), ['key:9', 'key:8', 'key:7', 'key:6', 'key:5', 'key:4', 'key:3', 'key:2']);
  });

  it('reads the key of each signature that has one', () => {
    const recent = [sig(11), ['title:A B'], ['key:x'], ['key:-1'], ['title:C', 'key:4', 'key:5'], ['key:'], sig(0)];
    assert.deepEqual(CZScreen.recentKeys(recent), [11, 4, 0]);
  });
});

describe('tracksFor', () => {
  it('numbers each part by its place in the set', () => {
    assert.deepEqual(CZScreen.tracksFor('basic'), [
      { id: 'drums-0', role: 'drums' }, { id: 'bass-1', role: 'bass' }, { id: 'chords-2', role: 'chords' }, { id: 'melody-3', role: 'melody' },
    ]);
    assert.equal(CZScreen.tracksFor('beat')[5].id, 'arp-5');
    assert.equal(CZScreen.tracksFor('producer').length, 10);
  });
});

describe('defaultState', () => {
  it('starts in Trap, A minor, with five new seeds drawn in order', () => {
    const draws = [0, 0.5, 0.25, 0.999999, 0.1];
    let i = 0;
    const st = CZScreen.defaultState(() => draws[i++]);
    assert.deepEqual(st.seeds, { song: 0, chords: 1073741824, drums: 536870912, bass: 2147481500, melody: 214748364 });
    assert.equal(st.genre, 'trap');
    assert.equal(st.key, 9);
    assert.equal(st.mode, 'minor');
    assert.equal(st.structure, 'short');
  });
});
