'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const { loadScripts, ROOT } = require('./helpers/load-scripts');

const { CZUpdate } = loadScripts('app/app/update.js');
const HOST = CZUpdate.SITE_HOST;
const SITE = `https://${HOST}`;
const DOWNLOAD = `${SITE}/cadenzium/download`;
const HOUR = 3600000;
const NOW = 1760000000000;

function answer(plugin) {
  return { plugin, studio: { version: '9.9.9', download_url: `${SITE}/studio/` } };
}

const NEWER = { version: '1.6.0', download_url: DOWNLOAD, notes: 'Faster songs.' };
const FOUND = { version: '1.6.0', url: DOWNLOAD, notes: 'Faster songs.' };

describe('parse', () => {
  const cases = [
    ['1.6.0', [1, 6, 0]],
    [' v1.6.0 ', [1, 6, 0]],
    ['\t0.5.1\n', [0, 5, 1]],
    ['0.0.0', [0, 0, 0]],
    ['9999.10.0', [9999, 10, 0]],
    ['01.6.0', null],
    ['1.06.0', null],
    ['1.6', null],
    ['1.6.0.1', null],
    ['10000.0.0', null],
    ['V1.6.0', null],
    ['vv1.6.0', null],
    ['1.6.0-beta', null],
    ['1 .6.0', null],
    ['1.6.\u0661', null],
    ['', null],
    [160, null],
    [[1, 6, 0], null],
    [null, null],
  ];
  for (const [v, want] of cases) {
    it(`reads ${JSON.stringify(v)} as ${JSON.stringify(want)}`, () => {
      assert.deepEqual(CZUpdate.parse(v), want);
    });
  }
});

describe('compare', () => {
  const cases = [
    ['1.6.0', '0.5.1', 1],
    ['0.5.1', '0.5.1', 0],
    ['v0.5.1', ' 0.5.1', 0],
    ['0.5.1', '0.5.10', -1],
    ['0.10.0', '0.9.9', 1],
    ['1.0.0', '0.9999.9999', 1],
    ['0.5.0', '0.5.1', -1],
    ['1.6', '0.5.1', null],
    ['1.6.0', 'x', null],
    [undefined, '0.5.1', null],
  ];
  for (const [a, b, want] of cases) {
    it(`compares ${JSON.stringify(a)} with ${JSON.stringify(b)} as ${want}`, () => {
      assert.equal(CZUpdate.compare(a, b), want);
    });
  }
});

describe('isNewer', () => {
  it('is true only when the latest version is larger, never for a broken one', () => {
    assert.equal(CZUpdate.isNewer('1.6.0', '0.5.1'), true);
    assert.equal(CZUpdate.isNewer('0.5.1', '0.5.1'), false);
    assert.equal(CZUpdate.isNewer('0.5.0', '0.5.1'), false);
    assert.equal(CZUpdate.isNewer('1.6', '0.5.1'), false);
    assert.equal(CZUpdate.isNewer('1.6.0', 'dev'), false);
  });
});

describe('safeUrl', () => {
  const accepted = [
    [DOWNLOAD, DOWNLOAD],
    [`${SITE}:443/cadenzium/download`, DOWNLOAD],
    [`HTTPS://${HOST.toUpperCase()}/cadenzium/download`, DOWNLOAD],
    [`  ${DOWNLOAD}\t`, DOWNLOAD],
    [`${SITE}/cadenzium/get it?v=1.6.0#win`, `${SITE}/cadenzium/get%20it?v=1.6.0#win`],
    [`${SITE}/cadenzium/old/../download`, DOWNLOAD],
    [`${SITE}\\cadenzium\\download`, DOWNLOAD],
  ];
  for (const [u, want] of accepted) {
    it(`accepts ${JSON.stringify(u)} as its normalised form`, () => {
      assert.equal(CZUpdate.safeUrl(u), want);
    });
  }

  it('accepts an address of exactly 300 characters and refuses one of 301', () => {
    const at300 = DOWNLOAD + '/' + 'a'.repeat(300 - DOWNLOAD.length - 1);
    assert.equal(at300.length, 300);
    assert.equal(CZUpdate.safeUrl(at300), at300);
    assert.equal(CZUpdate.safeUrl(at300 + 'a'), null);
  });

  const refused = [
    `https://example.com/cadenzium/download`,
    `https://evil.${HOST}/cadenzium/download`,
    `https://${HOST}.evil.com/cadenzium/download`,
    `https://${HOST}./cadenzium/download`,
    `http://${HOST}/cadenzium/download`,
    `${SITE}:8443/cadenzium/download`,
    `https://user@${HOST}/cadenzium/download`,
    `https://:secret@${HOST}/cadenzium/download`,
    `https://${HOST}@example.com/cadenzium/download`,
    `${SITE}/other/`,
    `${SITE}/cadenzium`,
    `${SITE}/Cadenzium/download`,
    `${SITE}/cadenzium/../other/`,
    `${SITE}/cadenzium/%2e%2e/other/`,
    `/cadenzium/download`,
    `//${HOST}/cadenzium/download`,
    `javascript:alert(1)//${HOST}/cadenzium/`,
    `data:text/html,${SITE}/cadenzium/`,
    `https://[::1]/cadenzium/download`,
    '',
  ];
  for (const u of refused) {
    it(`refuses ${JSON.stringify(u)}`, () => {
      assert.equal(CZUpdate.safeUrl(u), null);
    });
  }

  it('refuses values that are not text', () => {
    for (const u of [null, undefined, 42, { href: DOWNLOAD }, new URL(DOWNLOAD)]) {
      assert.equal(CZUpdate.safeUrl(u), null);
    }
  });
});

describe('cleanNotes', () => {
  const cases = [
    ['CR LF line ends become LF', 'Faster.\r\nSafer.\r\n\r\nNew pads.', 'Faster.\nSafer.\n\nNew pads.'],
    ['tabs, DEL, lone CRs and other controls are removed', 'a\tb\u007Fc\rd\u0000e\u001Bf\u000Bg', 'abcdefg'],
    ['white space is trimmed at both ends', '  \n New pads. \n ', 'New pads.'],
    ['markup stays plain text', '<img src=x onerror=alert(1)>', '<img src=x onerror=alert(1)>'],
    ['a number is not text', 42, ''],
    ['a missing value is not text', undefined, ''],
  ];
  for (const [name, n, want] of cases) {
    it(name, () => {
      assert.equal(CZUpdate.cleanNotes(n), want);
    });
  }

  it('cuts notes of 600 characters to 500', () => {
    assert.equal(CZUpdate.cleanNotes('x'.repeat(600)), 'x'.repeat(500));
  });

  it('counts a character outside the basic plane as one and never splits it', () => {
    const note = '\u{1F3B9}';
    const out = CZUpdate.cleanNotes('a'.repeat(499) + note + note);
    assert.equal(out, 'a'.repeat(499) + note);
    assert.equal(CZUpdate.cleanNotes(note.repeat(600)), note.repeat(500));
  });

  it('cuts before it trims, so the cut counts the blanks at the start', () => {
    assert.equal(CZUpdate.cleanNotes(' '.repeat(498) + 'abc'), 'ab');
  });
});

describe('pick', () => {
  it('finds a newer version on the site with its normalised address and clean notes', () => {
    const data = answer({ version: ' v1.6.0 ', download_url: `${SITE}:443/cadenzium/download`, notes: 'Faster\r\nsongs.\t' });
    assert.deepEqual(CZUpdate.pick(data, 'plugin', '0.5.1'), { version: '1.6.0', url: DOWNLOAD, notes: 'Faster\nsongs.' });
  });

  it('gives empty notes when the answer has none', () => {
    assert.deepEqual(CZUpdate.pick(answer({ version: '1.6.0', download_url: DOWNLOAD }), 'plugin', '0.5.1'),
      { version: '1.6.0', url: DOWNLOAD, notes: '' });
  });

  const nothing = [
    ['the version is this one', answer({ ...NEWER, version: '0.5.1' })],
    ['the version is older', answer({ ...NEWER, version: '0.4.9' })],
    ['the version is not X.Y.Z', answer({ ...NEWER, version: '1.6' })],
    ['the version is a number', answer({ ...NEWER, version: 1.6 })],
    ['the address is on another host', answer({ ...NEWER, download_url: 'https://example.com/cadenzium/' })],
    ['the address is missing', answer({ version: '1.6.0' })],
    ['the product is missing', { studio: NEWER }],
    ['the product is a list', { plugin: [NEWER] }],
    ['the product is text', { plugin: '1.6.0' }],
    ['the answer is a list', [answer(NEWER)]],
    ['the answer is null', null],
    ['the answer is text', '{"plugin":{}}'],
    ['the product is only inherited', Object.create({ plugin: NEWER })],
  ];
  for (const [name, data] of nothing) {
    it(`finds nothing when ${name}`, () => {
      assert.equal(CZUpdate.pick(data, 'plugin', '0.5.1'), null);
    });
  }

  it('finds nothing instead of failing when reading the answer throws', () => {
    const data = { get plugin() { throw new Error('boom'); } };
    assert.equal(CZUpdate.pick(data, 'plugin', '0.5.1'), null);
  });
});

describe('due', () => {
  const cases = [
    ['there was never a check', undefined, true],
    ['the stored time is not a number', 'yesterday', true],
    ['the stored time is 0', 0, true],
    ['the last check was 23 hours 59 minutes ago', NOW - 24 * HOUR + 60000, false],
    ['the last check was exactly 24 hours ago', NOW - 24 * HOUR, true],
    ['the last check was a week ago', NOW - 7 * 24 * HOUR, true],
    ['the last check is in the future (the clock was set back)', NOW + 1, true],
    ['the last check was just now', NOW, false],
  ];
  for (const [name, last, want] of cases) {
    it(`is ${want} when ${name}`, () => {
      assert.equal(CZUpdate.due(last, NOW), want);
    });
  }
});

describe('shouldShow', () => {
  const cases = [
    ['a found update that was never dismissed', FOUND, undefined, true],
    ['the version the user said Not now to', FOUND, '1.6.0', false],
    ['a newer version than the dismissed one', { ...FOUND, version: '1.6.1' }, '1.6.0', true],
    ['nothing found', null, undefined, false],
    ['a found update without a version', { url: DOWNLOAD }, undefined, false],
  ];
  for (const [name, found, dismissed, want] of cases) {
    it(`is ${want} for ${name}`, () => {
      assert.equal(CZUpdate.shouldShow(found, dismissed), want);
    });
  }
});

describe('fromSaved', () => {
  it('brings back a saved update that is still newer than this program', () => {
    assert.deepEqual(CZUpdate.fromSaved(FOUND, 'plugin', '0.5.1'), FOUND);
  });

  it('drops a saved update once this program has caught up with it', () => {
    assert.equal(CZUpdate.fromSaved(FOUND, 'plugin', '1.6.0'), null);
  });

  it('checks a saved update again from scratch', () => {
    assert.equal(CZUpdate.fromSaved({ ...FOUND, url: 'https://example.com/cadenzium/' }, 'plugin', '0.5.1'), null);
    assert.deepEqual(CZUpdate.fromSaved({ ...FOUND, notes: 'a\tb' }, 'plugin', '0.5.1'), { ...FOUND, notes: 'ab' });
  });

  it('gives null for a saved value that is not an object', () => {
    for (const saved of [null, undefined, '1.6.0', [FOUND]]) {
      assert.equal(CZUpdate.fromSaved(saved, 'plugin', '0.5.1'), null);
    }
  });
});

// A stand-in for the page's fetch that answers from a table and records each request.
function fakeFetch(reply) {
  const calls = [];
  const fn = (url, init) => {
    calls.push({ url, init });
    return reply();
  };
  fn.calls = calls;
  return fn;
}

const json = (value, status = 200) => () => Promise.resolve(new Response(JSON.stringify(value), { status }));

function runWith(settings, fetchFn) {
  return CZUpdate.run({ fetchFn, settings, product: 'plugin', current: '0.5.1', now: NOW });
}

describe('run', () => {
  it('asks the update endpoint without credentials and shows a newer version', async () => {
    const fetchFn = fakeFetch(json(answer(NEWER)));
    const result = await runWith({}, fetchFn);
    assert.deepEqual(result, {
      found: FOUND, show: true, reached: true, patch: { updateLastCheck: NOW, updateLatest: FOUND },
    });
    assert.equal(fetchFn.calls.length, 1);
    const { url, init } = fetchFn.calls[0];
    assert.equal(url, CZUpdate.LATEST_URL);
    assert.equal(url, `${SITE}/cadenzium/api/latest`);
    assert.equal(init.method, 'GET');
    assert.equal(init.credentials, 'omit');
    assert.ok(init.signal instanceof AbortSignal);
  });

  it('makes no request and shows nothing when the check is off, even with a newer version saved', async () => {
    const fetchFn = fakeFetch(json(answer(NEWER)));
    const result = await runWith({ updateCheck: false, updateLatest: FOUND }, fetchFn);
    assert.deepEqual(result, { found: null, show: false, reached: false, patch: null });
    assert.equal(fetchFn.calls.length, 0);
  });

  it('shows the saved update without a request when the last check is under a day old', async () => {
    const fetchFn = fakeFetch(json(answer(NEWER)));
    const settings = { updateLastCheck: NOW - 24 * HOUR + 60000, updateLatest: FOUND };
    assert.deepEqual(await runWith(settings, fetchFn), { found: FOUND, show: true, reached: false, patch: null });
    assert.deepEqual(await runWith({ ...settings, updateDismissed: '1.6.0' }, fetchFn),
      { found: FOUND, show: false, reached: false, patch: null });
    assert.equal(fetchFn.calls.length, 0);
  });

  it('asks again exactly a day later, and when the last check lies in the future', async () => {
    for (const last of [NOW - 24 * HOUR, NOW + HOUR]) {
      const fetchFn = fakeFetch(json(answer(NEWER)));
      const result = await runWith({ updateLastCheck: last }, fetchFn);
      assert.equal(fetchFn.calls.length, 1);
      assert.equal(result.reached, true);
    }
  });

  it('clears a saved notice when the site has nothing newer', async () => {
    const fetchFn = fakeFetch(json(answer({ ...NEWER, version: '0.5.1' })));
    const result = await runWith({ updateLastCheck: NOW - 2 * 24 * HOUR, updateLatest: FOUND }, fetchFn);
    assert.deepEqual(result, {
      found: null, show: false, reached: true, patch: { updateLastCheck: NOW, updateLatest: null },
    });
  });

  it('counts a site that answered something strange as reached, with nothing found', async () => {
    for (const body of [{}, [], 'hello', { plugin: { ...NEWER, download_url: `http://${HOST}/cadenzium/` } }]) {
      const result = await runWith({ updateLatest: FOUND }, fakeFetch(json(body)));
      assert.deepEqual(result, {
        found: null, show: false, reached: true, patch: { updateLastCheck: NOW, updateLatest: null },
      }, JSON.stringify(body));
    }
  });

  it('shows a newer version after Not now on an older one', async () => {
    const fetchFn = fakeFetch(json(answer({ ...NEWER, version: '1.6.1' })));
    const result = await runWith({ updateDismissed: '1.6.0', updateLatest: FOUND }, fetchFn);
    assert.equal(result.show, true);
    assert.equal(result.found.version, '1.6.1');
  });

  const failures = [
    ['the network fails', () => Promise.reject(new TypeError('Failed to fetch'))],
    ['the fetch function throws', () => { throw new Error('no fetch here'); }],
    ['the status is an error', json(answer(NEWER), 503)],
    ['the body is not JSON', () => Promise.resolve(new Response('<html>down</html>'))],
    ['the answer is JSON null', json(null)],
    ['the answer is JSON false', json(false)],
    ['the answer is JSON 0', json(0)],
    ['the answer is empty JSON text', json('')],
  ];
  for (const [name, reply] of failures) {
    it(`saves nothing and falls back on the saved update when ${name}`, async () => {
      const stale = { ...FOUND, version: '0.5.1' };
      const shown = await runWith({ updateLastCheck: NOW - 2 * 24 * HOUR, updateLatest: FOUND }, fakeFetch(reply));
      assert.deepEqual(shown, { found: FOUND, show: true, reached: false, patch: null });
      const gone = await runWith({ updateLatest: stale }, fakeFetch(reply));
      assert.deepEqual(gone, { found: null, show: false, reached: false, patch: null });
    });
  }

  it('treats settings that are not an object as empty', async () => {
    for (const settings of [null, 'on', [{ updateCheck: false }]]) {
      const fetchFn = fakeFetch(json(answer(NEWER)));
      const result = await runWith(settings, fetchFn);
      assert.equal(fetchFn.calls.length, 1);
      assert.equal(result.show, true);
    }
  });

  it('never rejects, whatever it is given', async () => {
    for (const options of [undefined, null, 'x', { settings: {}, fetchFn: 'not a function' }]) {
      const result = await CZUpdate.run(options);
      assert.equal(result.show, false);
      assert.equal(result.patch, null);
    }
  });
});

// The page's settings store: get gives text or null, set stores text.
function fakeStore(initial) {
  const items = new Map(initial === undefined ? [] : [[CZUpdate.UPD_KEY, initial]]);
  return {
    items,
    get: (key) => (items.has(key) ? items.get(key) : null),
    set: (key, text) => { items.set(key, text); },
  };
}

describe('readSettings', () => {
  it('reads the stored object under its own key', () => {
    assert.equal(CZUpdate.UPD_KEY, 'cadenzium-plugin-update');
    const store = fakeStore(JSON.stringify({ updateCheck: false, updateDismissed: '1.6.0' }));
    assert.deepEqual(CZUpdate.readSettings(store), { updateCheck: false, updateDismissed: '1.6.0' });
  });

  const none = [
    ['nothing is stored', undefined],
    ['the text does not parse', '{"updateCheck":'],
    ['the text is a list', '[{"updateCheck":false}]'],
    ['the text is JSON null', 'null'],
    ['the text is a number', '7'],
  ];
  for (const [name, stored] of none) {
    it(`reads no settings when ${name}`, () => {
      assert.deepEqual(CZUpdate.readSettings(fakeStore(stored)), {});
    });
  }
});

describe('saveSettings', () => {
  it('merges over what another instance stored since, keeping members it did not set', () => {
    const store = fakeStore(JSON.stringify({ updateDismissed: '1.6.0', updateLastCheck: 5 }));
    CZUpdate.saveSettings(store, { updateLastCheck: NOW, updateLatest: FOUND });
    assert.deepEqual(JSON.parse(store.items.get(CZUpdate.UPD_KEY)),
      { updateDismissed: '1.6.0', updateLastCheck: NOW, updateLatest: FOUND });
  });

  it('replaces stored text that is not an object', () => {
    const store = fakeStore('not json');
    CZUpdate.saveSettings(store, { updateCheck: false });
    assert.deepEqual(JSON.parse(store.items.get(CZUpdate.UPD_KEY)), { updateCheck: false });
  });
});

describe('checkOn', () => {
  it('is off only when the check was turned off', () => {
    assert.equal(CZUpdate.checkOn({ updateCheck: false }), false);
    for (const settings of [{}, { updateCheck: true }, { updateCheck: 'false' }, { updateCheck: 0 }, null]) {
      assert.equal(CZUpdate.checkOn(settings), true, JSON.stringify(settings));
    }
  });
});

describe('SITE_HOST', () => {
  const source = fs.readFileSync(path.join(ROOT, 'app/app/update.js'), 'utf8');
  const loadWith = (config) => vm.runInNewContext(`${source}\nCZUpdate`, { CZ_CONFIG: config, URL });

  it('takes the maker host from the page configuration', () => {
    const update = loadWith({ version: '0.5.1', siteHost: 'updates.example.test' });
    assert.equal(update.SITE_HOST, 'updates.example.test');
    assert.equal(update.LATEST_URL, 'https://updates.example.test/cadenzium/api/latest');
    assert.equal(update.safeUrl('https://updates.example.test/cadenzium/x'), 'https://updates.example.test/cadenzium/x');
    assert.equal(update.safeUrl(DOWNLOAD), null);
  });

  it('compares host names in lower case, as the address parser writes them', () => {
    assert.equal(loadWith({ siteHost: 'Updates.Example.TEST' }).SITE_HOST, 'updates.example.test');
  });

  it('keeps its own host when the configuration names none or not a plain host name', () => {
    for (const config of [undefined, {}, { siteHost: 42 }, { siteHost: 'example.com:8443' },
      { siteHost: 'example.com/x' }, { siteHost: 'localhost' }]) {
      assert.equal(loadWith(config).SITE_HOST, HOST, JSON.stringify(config));
    }
  });
});
