'use strict';
// A stand-in for the maker's website on loopback, over HTTPS as the page requires.
// The browser reaches it under a test host name that it maps to the stand-in's port
// (`browserArgs`); the page learns that name from its configuration (`pageFor`).
// Every request is recorded with its headers and body; each path answers as the
// test sets it.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const https = require('node:https');
const { execFileSync } = require('node:child_process');

const HOST = 'cadenzium-site.test';
const LATEST = '/cadenzium/api/latest';
const SUGGEST = '/cadenzium/api/suggest';

// A throw-away self-signed certificate for the test host.
function certificate() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'cz-site-'));
  try {
    const key = path.join(dir, 'key.pem');
    const cert = path.join(dir, 'cert.pem');
    execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
      '-keyout', key, '-out', cert, '-days', '1', '-subj', `/CN=${HOST}`, '-addext', `subjectAltName=DNS:${HOST}`],
    { stdio: 'ignore' });
    return { key: fs.readFileSync(key), cert: fs.readFileSync(cert) };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The built page with its configuration pointed at the stand-in.
function pageFor(builtPage) {
  const config = { siteHost: HOST, suggestUrl: `https://${HOST}${SUGGEST}`, version: '0.5.1' };
  const page = builtPage.replace(/var CZ_CONFIG = Object\.freeze\(\{[\s\S]*?\}\);/,
    `var CZ_CONFIG = Object.freeze(${JSON.stringify(config)});`);
  if (page === builtPage) throw new Error('the page has no configuration to replace');
  return page;
}

// An answer: {status, body} (a body that is not text is sent as JSON), "stall" (the
// headers never come), or "drop" (the connection is cut).
function answer(res, how) {
  if (how === 'stall') return;
  if (how === 'drop') {
    res.socket.destroy();
    return;
  }
  const body = typeof how.body === 'string' ? how.body : JSON.stringify(how.body);
  res.writeHead(how.status, { 'Content-Type': 'application/json; charset=utf-8', 'Access-Control-Allow-Origin': '*' });
  res.end(body);
}

async function start() {
  const site = {
    host: HOST,
    requests: [],
    answers: {},
    open: new Set(),
  };
  const server = https.createServer(certificate(), (req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const entry = { method: req.method, path: req.url, headers: req.headers, body: Buffer.concat(chunks).toString('utf8') };
      site.requests.push(entry);
      const how = site.answers[req.url];
      if (req.method === 'OPTIONS' || !how) {
        res.writeHead(404, { 'Access-Control-Allow-Origin': '*' }).end();
        return;
      }
      site.open.add(res);
      res.on('close', () => {
        entry.closed = true;
        site.open.delete(res);
      });
      answer(res, how);
    });
  });
  server.on('clientError', () => {});
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  site.browserArgs = [`--host-resolver-rules=MAP ${HOST} 127.0.0.1:${server.address().port}`];
  // Answers every stalled request of a path now.
  site.release = (urlPath, how) => {
    site.open.forEach((res) => {
      if (res.req.url === urlPath && !res.headersSent) answer(res, how);
    });
  };
  site.reset = () => {
    site.requests.length = 0;
    site.answers = {};
  };
  site.close = () => {
    server.closeAllConnections();
    return new Promise((resolve) => server.close(resolve));
  };
  return site;
}

module.exports = { HOST, LATEST, SUGGEST, start, pageFor };
