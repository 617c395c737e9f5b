// The engine bridge's words: the net error table against the errors a real
// Chromium gives for a refused connection, a name that does not resolve and
// an untrusted certificate; the engine switches as a command line writes
// them; and the line fields both ways. CHROMIUM names the browser.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import https from 'node:https';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { Chromium } from '../page-bridge/chromium.mjs';
import { decode, encode, splitSwitches, webErrorStatus } from './engine_words.mjs';

test('net errors map to web error statuses', () => {
  const cases = [
    ['net::ERR_CONNECTION_REFUSED', 12], // CANNOT_CONNECT: the program retries
    ['net::ERR_NAME_NOT_RESOLVED', 13], // HOST_NAME_NOT_RESOLVED: retried
    ['net::ERR_INTERNET_DISCONNECTED', 11],
    ['net::ERR_CONNECTION_TIMED_OUT', 7],
    ['net::ERR_CONNECTION_RESET', 10],
    ['net::ERR_CERT_COMMON_NAME_INVALID', 1],
    ['net::ERR_CERT_DATE_INVALID', 2],
    ['net::ERR_CERT_AUTHORITY_INVALID', 5], // any other certificate error: never retried
    ['net::ERR_SSL_PROTOCOL_ERROR', 5],
    ['net::ERR_ABORTED', 14],
    ['net::ERR_TOO_MANY_REDIRECTS', 15],
    ['net::ERR_SOMETHING_NEW', 16],
    ['', 16],
  ];
  for (const [error, status] of cases) assert.equal(webErrorStatus(error), status, error);
});

test('switches split as a command line writes them', () => {
  const cases = [
    ['', []],
    ['  --a   --b ', ['--a', '--b']],
    ['--host-resolver-rules="MAP a.test 127.0.0.9, MAP b.test 127.0.0.9" --x=1',
      ['--host-resolver-rules=MAP a.test 127.0.0.9, MAP b.test 127.0.0.9', '--x=1']],
    ['--empty="" --z', ['--empty=', '--z']],
  ];
  for (const [line, switches] of cases) assert.deepEqual(splitSwitches(line), switches, line);
});

test('fields keep tabs, line feeds, percent signs and every character', () => {
  const text = 'a\tb\nc % d · 🎵 "e"';
  assert.ok(!/[\t\n]/.test(encode(text)));
  assert.equal(decode(encode(text)), text);
  assert.equal(encode(42), '42');
});

// What a real engine says for the three failures a listener meets at start.
let browser;
let page;
let server;
let folder;
before(async () => {
  folder = mkdtempSync(join(tmpdir(), 'engine-words-'));
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-subj', '/CN=localhost',
    '-keyout', join(folder, 'key.pem'), '-out', join(folder, 'cert.pem')], { stdio: 'ignore' });
  server = https.createServer({ key: readFileSync(join(folder, 'key.pem')), cert: readFileSync(join(folder, 'cert.pem')) },
    (request, response) => response.end('ok'));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  page = await Chromium.launch(['--host-resolver-rules=MAP nao-existe.test ~NOTFOUND']);
  browser = page.browser;
  await page.start();
});
after(async () => {
  await browser?.close();
  server?.close();
  rmSync(folder, { recursive: true, force: true });
});

async function closedPort() {
  const probe = net.createServer();
  await new Promise((resolve) => probe.listen(0, '127.0.0.1', resolve));
  const { port } = probe.address();
  await new Promise((resolve) => probe.close(resolve));
  return port;
}

test('the engine reports the failures the table maps', async () => {
  const cases = [
    [`http://127.0.0.1:${await closedPort()}/player`, 12],
    ['https://nao-existe.test/player', 13],
    [`https://127.0.0.1:${server.address().port}/player`, 5],
  ];
  for (const [url, status] of cases) {
    const { errorText } = await page.send('Page.navigate', { url });
    assert.equal(webErrorStatus(errorText), status, `${url}: ${errorText}`);
  }
});
