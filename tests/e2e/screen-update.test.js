'use strict';
// The update bar and the suggestion box against a stand-in for the maker's website
// on loopback: the requests the page makes, and what it shows of the answers.
const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');

const H = require('./helpers/harness');
const Site = require('./helpers/site');
const { Engine } = require('./helpers/oracle');

const UPD_KEY = 'cadenzium-plugin-update';
// The page's time when its update check runs: two seconds after it loaded.
const NOW = Date.parse('2026-03-01T12:00:03Z');
const DOWNLOAD = `https://${Site.HOST}/cadenzium/download?v=1.6.0`;
const LATEST = {
  plugin: { version: ' v1.6.0 ', download_url: `https://${Site.HOST}:443/cadenzium/download?v=1.6.0`,
    notes: 'Faster pads.\r\nNew <b>drums</b>\tnow.\u007f' },
  app: { version: '9.0.0' },
};

let browser;
let site;
let web;

before(async () => {
  site = await Site.start();
  web = await H.serve({ '/': Site.pageFor(H.builtPage()) });
  browser = await H.launch(site.browserArgs);
});

after(async () => {
  await browser.close();
  await web.close();
  await site.close();
});

beforeEach(() => site.reset());

async function withContext(fn) {
  const context = await H.newContext(browser, { ignoreHTTPSErrors: true }, { reach: [Site.HOST] });
  // A cookie the site set earlier: no request of the page may carry it.
  await context.addCookies([{ name: 'sid', value: 'secret', domain: Site.HOST, path: '/', secure: true, sameSite: 'None' }]);
  try {
    await fn(context);
    assert.deepEqual(context.blocked, []);
    assert.deepEqual(context.siteAsked, []);
  } finally {
    await context.close();
  }
}

// Records each web request of the page with the page's own time, before the page runs.
function recordFetches() {
  const real = window.fetch;
  window.__fetches = [];
  window.__loadedAt = null;
  document.addEventListener('DOMContentLoaded', () => { window.__loadedAt = performance.now(); });
  window.fetch = function (url, init) {
    window.__fetches.push({ url: String(url), at: performance.now() });
    return real.call(this, url, init);
  };
}

async function open(context, options = {}) {
  const page = await H.openPage(context, web.origin, Object.assign({ before: [recordFetches, null] }, options));
  await H.ready(page);
  await H.settle(page);
  return page;
}

async function withPage(options, fn) {
  await withContext(async (context) => {
    const page = await open(context, options);
    await fn(page, context);
    assert.deepEqual(page.errors, []);
  });
}

function fetches(page) {
  return page.evaluate(() => window.__fetches);
}

function shown(page, id) {
  return page.evaluate((i) => !document.getElementById(i).hidden, id);
}

function stored(page) {
  return page.evaluate((k) => JSON.parse(localStorage.getItem(k)), UPD_KEY);
}

function requestsTo(urlPath) {
  return site.requests.filter((r) => r.path === urlPath);
}

// Runs the page's clock past the update check and waits for the site's answer:
// exactly one more request than before, however quickly it arrives.
async function checked(page) {
  const before = requestsTo(Site.LATEST).length;
  await page.clock.runFor(2000);
  await H.waitFor(() => requestsTo(Site.LATEST).length === before + 1, 'the update check');
  await H.settle(page);
}

async function waitForMessage(page, text) {
  await H.waitFor(async () => (await H.text(page, '#sgMsg')) === text, `the message "${text}"`);
}

describe('the update bar', () => {
  it('asks the site two seconds after the script loaded, and not before', async () => {
    site.answers[Site.LATEST] = { status: 200, body: LATEST };
    await withPage({}, async (page) => {
      await page.clock.runFor(1999);
      await H.settle(page);
      assert.deepEqual(await fetches(page), []);
      assert.equal(await shown(page, 'updBar'), false);
      await page.clock.runFor(1);
      const [call] = await fetches(page);
      assert.equal(call.url, `https://${Site.HOST}${Site.LATEST}`);
      assert.equal(call.at - (await page.evaluate(() => window.__loadedAt)), 2000);
      await H.waitFor(() => shown(page, 'updBar'), 'the update bar');
      const [req] = site.requests;
      assert.equal(req.method, 'GET');
      assert.equal(req.path, Site.LATEST);
      assert.equal(req.headers.cookie, undefined);
      // Nothing more is asked however long the page stays open.
      await page.clock.runFor(60000);
      assert.equal(site.requests.length, 1);
    });
  });

  it('shows the version, keeps the notes as text, opens the download page and saves the check', async () => {
    site.answers[Site.LATEST] = { status: 200, body: LATEST };
    await withPage({}, async (page) => {
      await checked(page);
      await H.waitFor(() => shown(page, 'updBar'), 'the update bar');
      assert.equal(await H.text(page, '#updText'), 'Cadenzium plugin 1.6.0 is out.');
      const notes = await page.evaluate(() => {
        const p = document.getElementById('updNotes');
        return { text: p.textContent, children: p.children.length, space: getComputedStyle(p).whiteSpace };
      });
      assert.deepEqual(notes, { text: 'Faster pads.\nNew <b>drums</b>now.', children: 0, space: 'pre-line' });
      assert.equal(await shown(page, 'updNotes'), false);
      assert.equal(await page.getAttribute('#updWhat', 'aria-expanded'), 'false');
      await page.click('#updWhat');
      assert.equal(await shown(page, 'updNotes'), true);
      assert.equal(await page.getAttribute('#updWhat', 'aria-expanded'), 'true');
      assert.equal(await page.locator('#updNotes').innerText(), 'Faster pads.\nNew <b>drums</b>now.');
      await page.click('#updWhat');
      assert.equal(await shown(page, 'updNotes'), false);
      assert.equal(await page.getAttribute('#updWhat', 'aria-expanded'), 'false');
      await page.click('#updGet');
      await H.settle(page);
      assert.deepEqual((await H.calls(page, 'czOpenUrl')).map((c) => c.params), [[DOWNLOAD]]);
      assert.equal(await shown(page, 'updBar'), true);
      assert.deepEqual(await stored(page), {
        updateLastCheck: NOW,
        updateLatest: { version: '1.6.0', url: DOWNLOAD, notes: 'Faster pads.\nNew <b>drums</b>now.' },
      });
    });
  });

  it('hides "What\'s new" when the update has no notes', async () => {
    site.answers[Site.LATEST] = { status: 200, body: { plugin: { version: '1.6.0', download_url: DOWNLOAD } } };
    await withPage({}, async (page) => {
      await checked(page);
      await H.waitFor(() => shown(page, 'updBar'), 'the update bar');
      assert.equal(await shown(page, 'updWhat'), false);
    });
  });

  it('remembers "Not now" for that version only', async () => {
    site.answers[Site.LATEST] = { status: 200, body: LATEST };
    await withContext(async (context) => {
      const first = await open(context);
      await checked(first);
      await H.waitFor(() => shown(first, 'updBar'), 'the update bar');
      await first.click('#updLater');
      assert.equal(await shown(first, 'updBar'), false);
      assert.equal((await stored(first)).updateDismissed, '1.6.0');
      // A page opened later the same day: no request, and the saved 1.6.0 stays away.
      const again = await open(context);
      await again.clock.runFor(5000);
      await H.settle(again);
      assert.equal(await shown(again, 'updBar'), false);
      assert.equal(site.requests.length, 1);
      // A day later the site offers 1.6.1, which is shown.
      site.answers[Site.LATEST] = { status: 200, body: { plugin: Object.assign({}, LATEST.plugin, { version: '1.6.1' }) } };
      await again.evaluate(([k, last]) => {
        const s = JSON.parse(localStorage.getItem(k));
        localStorage.setItem(k, JSON.stringify(Object.assign(s, { updateLastCheck: last })));
      }, [UPD_KEY, NOW - 86400000]);
      const later = await open(context);
      await checked(later);
      await H.waitFor(() => shown(later, 'updBar'), 'the update bar');
      assert.equal(await H.text(later, '#updText'), 'Cadenzium plugin 1.6.1 is out.');
      for (const page of [first, again, later]) assert.deepEqual(page.errors, []);
    });
  });

  it('is turned off by the tick box, which hides the bar and stops the check', async () => {
    site.answers[Site.LATEST] = { status: 200, body: LATEST };
    await withContext(async (context) => {
      const first = await open(context);
      assert.equal(await first.isChecked('#updAuto'), true);
      await checked(first);
      await H.waitFor(() => shown(first, 'updBar'), 'the update bar');
      await first.click('#more summary');
      await first.uncheck('#updAuto');
      assert.equal(await shown(first, 'updBar'), false);
      assert.equal((await stored(first)).updateCheck, false);
      // Off, with a newer version saved and the last check long ago: no request, no bar.
      await first.evaluate((k) => {
        const s = JSON.parse(localStorage.getItem(k));
        localStorage.setItem(k, JSON.stringify(Object.assign(s, { updateLastCheck: 1 })));
      }, UPD_KEY);
      const again = await open(context);
      assert.equal(await again.isChecked('#updAuto'), false);
      await again.clock.runFor(5000);
      await H.settle(again);
      assert.equal(await shown(again, 'updBar'), false);
      assert.deepEqual(await fetches(again), []);
      assert.equal(site.requests.length, 1);
      // Checking it again saves the choice but asks nothing until the next opening.
      await again.click('#more summary');
      await again.check('#updAuto');
      assert.equal((await stored(again)).updateCheck, true);
      await again.clock.runFor(5000);
      assert.deepEqual(await fetches(again), []);
      for (const page of [first, again]) assert.deepEqual(page.errors, []);
    });
  });

  it('asks nothing in a page without the plug-in', async () => {
    site.answers[Site.LATEST] = { status: 200, body: LATEST };
    await withPage({ bridge: null }, async (page) => {
      await page.clock.runFor(10000);
      await H.settle(page);
      assert.deepEqual(await fetches(page), []);
      assert.equal(await shown(page, 'updBar'), false);
      assert.equal(site.requests.length, 0);
    });
  });

  it('stays silent and saves nothing when the site does not answer within 8 s', async () => {
    site.answers[Site.LATEST] = 'stall';
    await withPage({}, async (page) => {
      await checked(page);
      await page.clock.runFor(7999);
      await H.settle(page);
      assert.equal(requestsTo(Site.LATEST)[0].closed, undefined);
      await page.clock.runFor(1);
      await H.waitFor(() => requestsTo(Site.LATEST)[0].closed, 'the aborted request');
      await H.settle(page);
      assert.equal(await shown(page, 'updBar'), false);
      assert.equal(await stored(page), null);
    });
  });
});

describe('the suggestion box', () => {
  const THANKS = { status: 200, body: { ok: true, ref: 'S-12' } };

  async function openBox(page) {
    await page.click('#suggestBtn');
    assert.equal(await shown(page, 'suggestBack'), true);
  }

  it('posts the idea as plain text with its members in order, thanks the user and closes', async () => {
    site.answers[Site.SUGGEST] = THANKS;
    await withPage({ bridge: { czHostName: 'Ableton Live 11' } }, async (page) => {
      await page.click('#genres [data-v="hiphop"]');
      await openBox(page);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'sgText');
      await page.fill('#sgText', '  More swing on the hats \u{1F941}  ');
      await page.fill('#sgEmail', 'ana.b@mail.example.co.uk');
      await page.evaluate(() => { document.getElementById('sgWebsite').value = ' spam '; });
      await page.click('#sgSend');
      await waitForMessage(page, 'Thanks! Your idea is in (S-12).');
      const [req] = requestsTo(Site.SUGGEST);
      assert.equal(req.method, 'POST');
      assert.equal(req.path, Site.SUGGEST);
      assert.equal(req.headers['content-type'], 'text/plain;charset=UTF-8');
      assert.equal(req.headers.cookie, undefined);
      assert.equal(req.body, JSON.stringify({
        text: 'More swing on the hats \u{1F941}',
        email: 'ana.b@mail.example.co.uk',
        source: 'plugin',
        version: '0.5.1',
        host: 'Ableton Live 11',
        style: Engine.GENRES.hiphop.name,
        website: ' spam ',
      }));
      assert.deepEqual(site.requests.filter((r) => r.method !== 'GET').map((r) => r.method), ['POST'], 'no preflight request');
      assert.equal(await page.evaluate(() => document.getElementById('sgMsg').classList.contains('bad')), false);
      assert.equal(await page.inputValue('#sgText'), '');
      assert.equal(await page.inputValue('#sgEmail'), 'ana.b@mail.example.co.uk');
      assert.equal(await page.isEnabled('#sgSend'), true);
      await page.clock.runFor(2499);
      assert.equal(await shown(page, 'suggestBack'), true);
      await page.clock.runFor(1);
      assert.equal(await shown(page, 'suggestBack'), false);
    });
  });

  it('stays open when the message changes before the thanks would close it', async () => {
    site.answers[Site.SUGGEST] = { status: 200, body: { ok: true } };
    await withPage({}, async (page) => {
      await openBox(page);
      await page.fill('#sgText', 'Tape stop');
      await page.click('#sgSend');
      await waitForMessage(page, 'Thanks! Your idea is in.');
      await page.click('#sgSend');
      assert.equal(await H.text(page, '#sgMsg'), 'Type your idea first.');
      await page.clock.runFor(3000);
      assert.equal(await shown(page, 'suggestBack'), true);
      // Close keeps the fields; opening again clears the message.
      await page.fill('#sgText', 'Half-time');
      await page.click('#sgClose');
      assert.equal(await shown(page, 'suggestBack'), false);
      await openBox(page);
      assert.equal(await H.text(page, '#sgMsg'), '');
      assert.equal(await page.evaluate(() => document.getElementById('sgMsg').classList.contains('bad')), false);
      assert.equal(await page.inputValue('#sgText'), 'Half-time');
      assert.deepEqual(requestsTo(Site.SUGGEST).map((r) => r.method), ['POST']);
    });
  });

  it('refuses a short idea or a broken address before sending anything', async () => {
    site.answers[Site.SUGGEST] = THANKS;
    await withPage({}, async (page) => {
      await openBox(page);
      const badEmail = "That email address doesn't look right. Fix it, or leave it empty.";
      const cases = [
        ['  ab  ', '', 'Type your idea first.'],
        ['  ab  ', 'ana@site.i', 'Type your idea first.'],
        ['abc', 'ana@site.i', badEmail],
        ['abc', 'ana@b@site.io', badEmail],
      ];
      for (const [idea, email, message] of cases) {
        await page.fill('#sgText', idea);
        await page.fill('#sgEmail', email);
        await page.click('#sgSend');
        assert.equal(await H.text(page, '#sgMsg'), message);
        assert.equal(await page.evaluate(() => document.getElementById('sgMsg').classList.contains('bad')), true);
        // A missing idea takes the focus back to its field.
        assert.equal(await page.evaluate(() => document.activeElement.id), message === badEmail ? 'sgSend' : 'sgText');
        assert.equal(await page.inputValue('#sgText'), idea);
        assert.equal(await page.inputValue('#sgEmail'), email);
      }
      await H.settle(page);
      assert.equal(requestsTo(Site.SUGGEST).length, 0);
    });
  });

  it("shows the site's refusal as text in a page without the plug-in", async () => {
    const refusal = '<img src=x onerror="window.__hit=1">\nTry again tomorrow.';
    const cases = [
      [{ status: 500, body: { error: refusal } }, refusal],
      [{ status: 200, body: '<html>Maintenance</html>' }, "That didn't go through. Please try again in a minute."],
    ];
    await withPage({ bridge: null }, async (page) => {
      await openBox(page);
      for (const [how, message] of cases) {
        site.answers[Site.SUGGEST] = how;
        await page.fill('#sgText', 'Country strums');
        await page.click('#sgSend');
        await waitForMessage(page, message);
        const line = await page.evaluate(() => {
          const p = document.getElementById('sgMsg');
          return { children: p.children.length, bad: p.classList.contains('bad'), space: getComputedStyle(p).whiteSpace };
        });
        assert.deepEqual(line, { children: 0, bad: true, space: 'pre-line' });
        assert.equal(await page.inputValue('#sgText'), 'Country strums');
        assert.equal(await page.isEnabled('#sgSend'), true);
      }
      assert.equal(await page.evaluate(() => window.__hit), undefined);
      assert.equal(JSON.parse(requestsTo(Site.SUGGEST)[0].body).host, '');
      assert.equal(requestsTo(Site.SUGGEST).length, 2);
    });
  });

  it('gives up after 15 s, keeps the idea, and sends once however often Send is pressed', async () => {
    site.answers[Site.SUGGEST] = 'stall';
    await withPage({}, async (page) => {
      await openBox(page);
      await page.fill('#sgText', 'Reggaeton fills');
      await page.dblclick('#sgSend');
      await H.waitFor(() => requestsTo(Site.SUGGEST).length === 1, 'the suggestion');
      assert.equal(await H.text(page, '#sgMsg'), 'Sending\u2026');
      assert.equal(await page.isEnabled('#sgSend'), false);
      await page.evaluate(() => document.getElementById('sgSend').click());
      await page.clock.runFor(14999);
      await H.settle(page);
      assert.equal(await H.text(page, '#sgMsg'), 'Sending\u2026');
      await page.clock.runFor(1);
      await waitForMessage(page, "Couldn't reach the internet. Your idea is still here; try again in a moment.");
      await H.waitFor(() => requestsTo(Site.SUGGEST)[0].closed, 'the aborted request');
      assert.equal(requestsTo(Site.SUGGEST).length, 1);
      assert.equal(await page.inputValue('#sgText'), 'Reggaeton fills');
      assert.equal(await page.isEnabled('#sgSend'), true);
      // A connection the site cuts gives the same message.
      site.answers[Site.SUGGEST] = 'drop';
      await page.fill('#sgEmail', '');
      await page.click('#sgSend');
      await waitForMessage(page, "Couldn't reach the internet. Your idea is still here; try again in a moment.");
    });
  });
});
