var CZUpdate = (function () {
  'use strict';

  // The maker's website: the page's configuration may name it (CZ_CONFIG.siteHost);
  // this program has no server of its own.
  var DEFAULT_HOST = 'brindlewick.com';
  var HOST_NAME = /^[a-z0-9](?:[a-z0-9-]*[a-z0-9])?(?:\.[a-z0-9](?:[a-z0-9-]*[a-z0-9])?)+$/;

  function configuredHost() {
    var config = typeof CZ_CONFIG === 'object' && CZ_CONFIG !== null ? CZ_CONFIG : {};
    var host = typeof config.siteHost === 'string' ? config.siteHost.toLowerCase() : '';
    return HOST_NAME.test(host) ? host : DEFAULT_HOST;
  }

  var SITE_HOST = configuredHost();
  var LATEST_URL = 'https://' + SITE_HOST + '/cadenzium/api/latest';
  var SITE_PATH = '/cadenzium/';
  var DAY_MS = 86400000;
  var TIMEOUT_MS = 8000;
  var MAX_NOTES = 500;
  var MAX_ANSWER = 20000;
  var MAX_URL = 300;
  var UPD_KEY = 'cadenzium-plugin-update';

  var VERSION = /^v?(0|[1-9][0-9]{0,3})\.(0|[1-9][0-9]{0,3})\.(0|[1-9][0-9]{0,3})$/;
  // Every control character but LF, and DEL.
  var CONTROL = /[\u0000-\u0009\u000B-\u001F\u007F]/g;

  function isObject(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
  }

  function hasOwn(object, name) {
    return Object.prototype.hasOwnProperty.call(object, name);
  }

  // Text counted and cut by character: a surrogate pair is one and is never split.
  function chars(text) {
    return Array.from(text);
  }

  function parse(v) {
    if (typeof v !== 'string') return null;
    var m = VERSION.exec(v.trim());
    return m ? [Number(m[1]), Number(m[2]), Number(m[3])] : null;
  }

  function compare(a, b) {
    var x = parse(a);
    var y = parse(b);
    if (!x || !y) return null;
    for (var i = 0; i < 3; i++) {
      if (x[i] !== y[i]) return x[i] > y[i] ? 1 : -1;
    }
    return 0;
  }

  function isNewer(latest, current) {
    return compare(latest, current) === 1;
  }

  function safeUrl(u) {
    if (typeof u !== 'string' || u.length > MAX_URL) return null;
    var url;
    try {
      url = new URL(u);
    } catch (e) {
      return null;
    }
    // An explicit :443 is https's default port; the parser drops it, so it passes.
    if (url.protocol !== 'https:' || url.hostname !== SITE_HOST || url.port !== '') return null;
    if (url.username !== '' || url.password !== '') return null;
    if (url.pathname.indexOf(SITE_PATH) !== 0) return null;
    return url.href;
  }

  function cleanNotes(n) {
    if (typeof n !== 'string') return '';
    var plain = n.replace(/\r\n/g, '\n').replace(CONTROL, '');
    return chars(plain).slice(0, MAX_NOTES).join('').trim();
  }

  function pick(data, product, current) {
    try {
      if (!isObject(data) || !hasOwn(data, product)) return null;
      var entry = data[product];
      if (!isObject(entry)) return null;
      var version = parse(entry.version);
      if (!version || !isNewer(entry.version, current)) return null;
      var url = safeUrl(entry.download_url);
      if (!url) return null;
      return { version: version.join('.'), url: url, notes: cleanNotes(entry.notes) };
    } catch (e) {
      return null;
    }
  }

  function due(lastCheck, now) {
    var last = Number(lastCheck);
    if (last !== last) last = 0;
    return last === 0 || now - last >= DAY_MS || now < last;
  }

  function shouldShow(found, dismissedVersion) {
    return !!(found && found.version) && found.version !== dismissedVersion;
  }

  // Reads the body as text but stops once it is past the largest answer, so an
  // endless or huge answer is never held whole. The decoder never splits a
  // character between pieces, so the pieces' counts add up.
  function readCapped(response, limit) {
    if (!response.body) return Promise.resolve('');
    var reader = response.body.getReader();
    var decoder = new TextDecoder();
    var text = '';
    var count = 0;
    function more(piece) {
      text += piece;
      count += chars(piece).length;
      return count <= limit;
    }
    function step() {
      return reader.read().then(function (chunk) {
        if (chunk.done) return more(decoder.decode()) ? text : null;
        if (more(decoder.decode(chunk.value, { stream: true }))) return step();
        reader.cancel().catch(function () {});
        return null;
      });
    }
    return step();
  }

  function requestLatest(fetchFn, url, signal) {
    return Promise.resolve(fetchFn(url, { method: 'GET', credentials: 'omit', signal: signal }))
      .then(function (response) {
        if (!response || !response.ok) return null;
        return readCapped(response, MAX_ANSWER);
      })
      .then(function (text) {
        return text === null ? null : JSON.parse(text);
      });
  }

  // options (optional): url and timeoutMs in place of the update endpoint and its time-out.
  function fetchLatest(fetchFn, options) {
    var url = options && typeof options.url === 'string' ? options.url : LATEST_URL;
    var limit = options && options.timeoutMs > 0 ? options.timeoutMs : TIMEOUT_MS;
    return new Promise(function (resolve) {
      var timer;
      function finish(value) {
        clearTimeout(timer);
        resolve(value);
      }
      try {
        var controller = new AbortController();
        // The time-out covers the whole exchange, the body included.
        timer = setTimeout(function () {
          controller.abort();
          finish(null);
        }, limit);
        requestLatest(fetchFn, url, controller.signal).then(finish, function () { finish(null); });
      } catch (e) {
        finish(null);
      }
    });
  }

  function fromSaved(saved, product, current) {
    if (!isObject(saved)) return null;
    var data = {};
    data[product] = { version: saved.version, download_url: saved.url, notes: saved.notes };
    return pick(data, product, current);
  }

  function checkOn(settings) {
    return !isObject(settings) || settings.updateCheck !== false;
  }

  function outcome(found, reached, patch, dismissedVersion) {
    return { found: found, show: shouldShow(found, dismissedVersion), reached: reached, patch: patch };
  }

  function nothing() {
    return outcome(null, false, null);
  }

  function check(o) {
    var settings = isObject(o.settings) ? o.settings : {};
    if (!checkOn(settings)) return nothing();
    function saved() {
      return outcome(fromSaved(settings.updateLatest, o.product, o.current), false, null, settings.updateDismissed);
    }
    if (!due(settings.updateLastCheck, o.now)) return saved();
    return fetchLatest(o.fetchFn).then(function (data) {
      // A failed request saves nothing, so the next opening asks again.
      if (!data) return saved();
      var found = pick(data, o.product, o.current);
      return outcome(found, true, { updateLastCheck: o.now, updateLatest: found }, settings.updateDismissed);
    });
  }

  function run(options) {
    return Promise.resolve()
      .then(function () { return check(isObject(options) ? options : {}); })
      .catch(nothing);
  }

  // Stored settings: one JSON object shared by every instance; anything else reads as none.
  function readSettings(store) {
    try {
      var value = JSON.parse(store.get(UPD_KEY));
      return isObject(value) ? value : {};
    } catch (e) {
      return {};
    }
  }

  // Another instance may have saved since this one read, so merge over what is stored now.
  function saveSettings(store, patch) {
    var settings = readSettings(store);
    Object.keys(patch).forEach(function (name) {
      settings[name] = patch[name];
    });
    store.set(UPD_KEY, JSON.stringify(settings));
  }

  return Object.freeze({
    LATEST_URL: LATEST_URL,
    SITE_HOST: SITE_HOST,
    DAY_MS: DAY_MS,
    TIMEOUT_MS: TIMEOUT_MS,
    MAX_NOTES: MAX_NOTES,
    MAX_ANSWER: MAX_ANSWER,
    UPD_KEY: UPD_KEY,
    parse: parse,
    compare: compare,
    isNewer: isNewer,
    safeUrl: safeUrl,
    cleanNotes: cleanNotes,
    pick: pick,
    due: due,
    shouldShow: shouldShow,
    fetchLatest: fetchLatest,
    fromSaved: fromSaved,
    checkOn: checkOn,
    run: run,
    readSettings: readSettings,
    saveSettings: saveSettings
  });
})();
