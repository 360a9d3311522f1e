'use strict';
// fetchLatest against the platform's own fetch and a stand-in for the maker's
// site on loopback: the real request, status, body reading and abort paths.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const { once } = require('node:events');

const { loadScripts } = require('./helpers/load-scripts');

const { CZUpdate } = loadScripts('app/app/update.js');
const PATH = '/cadenzium/api/latest';
const PLUGIN = { version: '1.6.0', download_url: `https://${CZUpdate.SITE_HOST}/cadenzium/download`, notes: 'New pads.' };

// Each path answers one way; `stalled` remembers requests the test wants to watch close.
function siteHandler(stalled) {
  const routes = {
    [PATH]: (req, res) => send(res, 200, JSON.stringify({ plugin: PLUGIN })),
    '/error': (req, res) => send(res, 500, JSON.stringify({ plugin: PLUGIN })),
    '/not-json': (req, res) => send(res, 200, '<html>Maintenance</html>'),
    '/at-limit': (req, res) => send(res, 200, jsonOfLength(CZUpdate.MAX_ANSWER)),
    '/over-limit': (req, res) => send(res, 200, jsonOfLength(CZUpdate.MAX_ANSWER + 1)),
    '/wide-at-limit': (req, res) => send(res, 200, JSON.stringify('\u{1F3B9}'.repeat(CZUpdate.MAX_ANSWER - 2))),
    '/endless': (req, res) => {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      const chunk = ' '.repeat(4096);
      const pour = () => { while (res.write(chunk)); };
      res.on('drain', pour);
      pour();
    },
    '/stall': (req, res) => {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.write('{"plugin":');
      stalled.push(req);
    },
  };
  return (req, res) => {
    const route = routes[req.url];
    if (route && req.method === 'GET') route(req, res);
    else send(res, 404, '');
  };
}

function send(res, status, body) {
  res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8' });
  res.end(body);
}

// The aborted client may reset the connection, which the socket reports as an
// error before it closes: only the close matters here.
function socketClosed(socket) {
  socket.on('error', () => {});
  return new Promise((resolve) => (socket.destroyed ? resolve() : socket.once('close', resolve)));
}

// A JSON text of exactly `length` characters: a string padded with letters.
function jsonOfLength(length) {
  return JSON.stringify('a'.repeat(length - 2));
}

describe('fetchLatest', () => {
  let server;
  let base;
  const stalled = [];

  before(async () => {
    server = http.createServer(siteHandler(stalled));
    server.listen(0, '127.0.0.1');
    await once(server, 'listening');
    base = `http://127.0.0.1:${server.address().port}`;
  });

  after(async () => {
    server.closeAllConnections();
    server.close();
    await once(server, 'close');
  });

  const fetchFrom = (path, timeoutMs) => CZUpdate.fetchLatest(fetch, { url: base + path, timeoutMs });

  it('gives the parsed answer of the site', async () => {
    assert.deepEqual(await fetchFrom(PATH), { plugin: PLUGIN });
  });

  it('reads an answer of exactly the largest size', async () => {
    assert.equal(await fetchFrom('/at-limit'), 'a'.repeat(CZUpdate.MAX_ANSWER - 2));
  });

  it('counts characters, not UTF-16 units, toward the largest size', async () => {
    assert.equal((await fetchFrom('/wide-at-limit')).length, 2 * (CZUpdate.MAX_ANSWER - 2));
  });

  const nulls = [
    ['the status is an error', '/error'],
    ['the page is missing', '/missing'],
    ['the body is not JSON', '/not-json'],
    ['the answer is one character too long', '/over-limit'],
    ['the answer never ends', '/endless'],
  ];
  for (const [name, path] of nulls) {
    it(`gives null when ${name}`, async () => {
      assert.equal(await fetchFrom(path), null);
    });
  }

  it('gives null and aborts the request when the site stalls after the headers', { timeout: 10000 }, async () => {
    const result = await fetchFrom('/stall', 1000);
    assert.equal(result, null);
    assert.equal(stalled.length, 1);
    await socketClosed(stalled[0].socket);
  });

  it('gives null when nothing listens at the address', async () => {
    const closed = http.createServer();
    closed.listen(0, '127.0.0.1');
    await once(closed, 'listening');
    const { port } = closed.address();
    closed.close();
    await once(closed, 'close');
    assert.equal(await CZUpdate.fetchLatest(fetch, { url: `http://127.0.0.1:${port}${PATH}` }), null);
  });

  it('gives null when the fetch function answers nothing', async () => {
    assert.equal(await CZUpdate.fetchLatest(() => undefined, { url: base + PATH }), null);
  });
});
