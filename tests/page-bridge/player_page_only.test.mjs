// The start-up script, gated as the window registers it, in a real browser
// engine: the runtime runs document-start scripts in every document and
// every frame, and window.KAMBRULApp (with the device record) must exist in
// the player page's top-level document only.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';

import { Chromium } from './chromium.mjs';
import { Program } from './program.mjs';

let server;
let player;   // the player page's origin
let another;  // the same server under another name: another origin

// Each document reports to the top one whether it sees KAMBRULApp, and
// whether an ungated document-start marker ran in it (so a frame where no
// document-start script runs at all cannot pass for a gated one).
const report = '<script>top.postMessage({ at: location.href, app: typeof window.KAMBRULApp,' +
  ' marked: window.__marked === true }, "*");</script>';
const pages = {
  '/player': () => report,
  '/frames': () => `${report}<iframe src="/child"></iframe><iframe src="${another}/child"></iframe>`,
  '/child': () => report,
};

before(async () => {
  server = createServer((request, response) => {
    const body = pages[request.url];
    response.writeHead(body ? 200 : 404, { 'content-type': 'text/html; charset=utf-8' });
    response.end(body ? `<!doctype html><meta charset="utf-8">${body()}` : '');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  player = `http://127.0.0.1:${server.address().port}`;
  another = `http://localhost:${server.address().port}`;
});

after(() => server.close());

async function withBrowser(body) {
  const program = await Program.start(['--player-origin', player]);
  // Frames of another site in the page's own process, as the debugging
  // session's document-start scripts reach only that process.
  const page = await Chromium.launch(['--disable-site-isolation-trials',
    '--disable-features=IsolateOrigins,site-per-process']);
  try {
    await page.start();
    await page.addDocumentScript(
      'window.__marked = true; if (window === window.top) { window.__reports = [];' +
        ' addEventListener("message", function (e) { window.__reports.push(e.data); }); }');
    for (const script of program.scripts) await page.addDocumentScript(script);
    const reportsAfter = async (url, count) => {
      await page.navigate(url);
      for (let i = 0; i < 100; ++i) {
        const reports = await page.evaluate('window.__reports');
        if (reports.length >= count) return reports.sort((a, b) => (a.at < b.at ? -1 : a.at > b.at ? 1 : 0));
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      assert.fail(`fewer than ${count} reports from ${url}`);
    };
    await body({ page, reportsAfter });
  } finally {
    program.stop();
    await page.close();
  }
}

test('the player page sees KAMBRULApp unchanged', () =>
  withBrowser(async ({ page, reportsAfter }) => {
    assert.deepEqual(await reportsAfter(`${player}/player`, 1),
      [{ at: `${player}/player`, app: 'object', marked: true }]);
    const info = JSON.parse(await page.evaluate('KAMBRULApp.info()'));
    assert.equal(typeof info, 'object');
    assert.equal(await page.evaluate('KAMBRULApp.platform()'), 'windows');
  }));

test('frames of the player page, and documents of another origin, see none', () =>
  withBrowser(async ({ reportsAfter }) => {
    const frames = await reportsAfter(`${player}/frames`, 3);
    assert.deepEqual(frames, [
      { at: `${player}/child`, app: 'undefined', marked: true },
      { at: `${player}/frames`, app: 'object', marked: true },
      { at: `${another}/child`, app: 'undefined', marked: true },
    ].sort((a, b) => (a.at < b.at ? -1 : a.at > b.at ? 1 : 0)));
    assert.deepEqual(await reportsAfter(`${another}/player`, 1),
      [{ at: `${another}/player`, app: 'undefined', marked: true }]);
  }));

// A reply checks, in the page, that it runs in the document that asked: the
// runtime runs scripts asynchronously, and by then the page may have gone to
// another origin, or loaded again (a new document of the same origin).
test('a reply does nothing outside the document that asked', async () => {
  const program = await Program.start(['--player-origin', player]);
  const page = await Chromium.launch();
  const replies = [];  // held back, to be run where the test chooses (the media session's script is not one)
  try {
    await page.start();
    const asker = { origin: player, deliver: () => {}, run: (script) => script.includes('window._rpc[') && replies.push(script) };
    await page.bind('__postToProgram', (text) => program.post(asker, text));
    await page.addDocumentScript(
      'window.chrome = window.chrome || {}; window.chrome.webview = { addEventListener: function () {},' +
        ' postMessage: function (s) { window.__postToProgram(String(s)); } };');
    for (const script of program.scripts) await page.addDocumentScript(script);
    const call = async () => {
      await page.evaluate('window.__settled = "open"; window.kbTitle("x").then(function () {' +
        ' window.__settled = "resolved"; }); 0');
      await program.settled();
      return replies.shift();
    };

    await page.navigate(`${player}/player`);
    const first = await call();
    await page.evaluate(first);
    assert.equal(await page.evaluate('window.__settled'), 'resolved', 'in the document that asked it settles');

    const second = await call();
    const token = await page.evaluate('window._rpc.doc');
    await page.navigate(`${player}/player`);
    await call();  // the same call number is open in the new document
    await page.evaluate(second);
    assert.equal(await page.evaluate('window.__settled'), 'open', 'a later document of the same origin');

    await page.navigate(`${another}/player`);
    await page.evaluate(`window.__settled = "open"; window._rpc = { doc: ${JSON.stringify(token)},` +
      ' 2: { resolve: function () { window.__settled = "resolved"; } } }; 0');
    await page.evaluate(second);
    assert.equal(await page.evaluate('window.__settled'), 'open', 'another origin, even with the token');
  } finally {
    program.stop();
    await page.close();
  }
});
