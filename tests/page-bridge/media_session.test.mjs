// The now-playing title in the page's media session, in a real browser
// engine: the player page calls KAMBRULApp.nowPlaying through the program's
// own document-start scripts, the program's message handler (bridge_driver)
// answers with the scripts the window would run, and the session's metadata
// is read back from the page.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';

import { Chromium } from './chromium.mjs';
import { Program } from './program.mjs';

const displayName = 'Rádio KAMBRUL';

// The station's server: a player page with icons, one without, and one that
// sets its own metadata as it loads.
const pages = {
  '/player': '<link rel="icon" href="/icone-64.png" sizes="64x64" type="image/png">' +
    '<link rel="apple-touch-icon" href="img/toque.png" sizes="180x180">' +
    '<link rel="stylesheet" href="/estilo.css">',
  '/sem-icone': '<title>sem ícone</title>',
  '/com-metadados': '<script>navigator.mediaSession.metadata = ' +
    'new MediaMetadata({ title: "Da página", artist: "A própria" });</script>',
};
let server;
let origin;

before(async () => {
  server = createServer((request, response) => {
    const body = pages[request.url];
    response.writeHead(body ? 200 : 404, { 'content-type': 'text/html; charset=utf-8' });
    response.end(body ? `<!doctype html><meta charset="utf-8">${body}<p>player</p>` : '');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});

after(() => server.close());

// A player page in Chromium, wired to one program process as the browser
// control wires them: web messages go to the program, its echoes come back
// as message events, and the scripts it runs run in the document.
async function withPlayer(path, body) {
  const program = await Program.start();
  const page = await Chromium.launch();
  try {
    await page.start();
    const doc = {
      origin,
      deliver: (text) => page.evaluate(`window.__deliverToPage(${JSON.stringify(text)})`),
      run: (script) => page.evaluate(script),
    };
    await page.bind('__postToProgram', (text) => program.post(doc, text));
    await page.addDocumentScript(
      '(function () { var listeners = [];' +
        ' window.chrome = window.chrome || {};' +
        ' window.chrome.webview = { postMessage: function (s) { window.__postToProgram(String(s)); },' +
        ' addEventListener: function (type, listener) { listeners.push(listener); } };' +
        ' window.__deliverToPage = function (text) { listeners.forEach(function (l) { l({ data: text }); }); };' +
        '})();');
    for (const script of program.scripts) await page.addDocumentScript(script);
    await page.navigate(origin + path);

    const nowPlaying = async (title) => {
      await page.evaluate(`KAMBRULApp.nowPlaying(${JSON.stringify(title)})`);
      await program.settled();
      await page.evaluate('0');  // after every script the program ran
    };
    const metadata = () =>
      page.evaluate(
        '(function (m) { return m && { title: m.title, artist: m.artist, album: m.album,' +
          ' artwork: m.artwork.map(function (a) { return [a.src, a.sizes, a.type]; }) }; })' +
          '(navigator.mediaSession.metadata)');
    await body({ program, page, nowPlaying, metadata });
  } finally {
    program.stop();
    await page.close();
  }
}

test('a title becomes the session: the title, the station as artist, the page icons as artwork', () =>
  withPlayer('/player', async ({ program, nowPlaying, metadata }) => {
    assert.equal(await metadata(), null, 'nothing before the first title');
    await nowPlaying('Canção "nova" </script> \\ \n fim');
    assert.deepEqual(await metadata(), {
      title: 'Canção "nova" </script> \\ \n fim',
      artist: displayName,
      album: '',
      artwork: [
        [`${origin}/icone-64.png`, '64x64', 'image/png'],
        [`${origin}/img/toque.png`, '180x180', ''],
      ],
    });
    assert.equal(program.captions.at(-1), `${displayName} · Canção "nova" </script> \\ \n fim`);

    await nowPlaying('Outra');
    assert.equal((await metadata()).title, 'Outra', 'the next title replaces the program\'s own');
    await nowPlaying('');
    assert.equal(await metadata(), null, 'an empty title takes the program\'s metadata away');
    await nowPlaying('De volta');
    assert.equal((await metadata()).title, 'De volta');
  }));

test('a page without icons gets its origin\'s favicon as artwork', () =>
  withPlayer('/sem-icone', async ({ nowPlaying, metadata }) => {
    await nowPlaying('Samba');
    assert.deepEqual((await metadata()).artwork, [[`${origin}/favicon.ico`, '', '']]);
  }));

test('metadata the page set itself wins over the title', () =>
  withPlayer('/com-metadados', async ({ program, nowPlaying, metadata }) => {
    await nowPlaying('Samba');
    assert.equal(program.captions.at(-1), `${displayName} · Samba`, 'the caption still follows');
    assert.deepEqual(await metadata(), { title: 'Da página', artist: 'A própria', album: '', artwork: [] });
  }));

test('metadata the page sets later wins too, and stays', () =>
  withPlayer('/player', async ({ page, nowPlaying, metadata }) => {
    await nowPlaying('Do programa');
    await page.evaluate('navigator.mediaSession.metadata = new MediaMetadata({ title: "Da página" })');
    await nowPlaying('Outra do programa');
    assert.equal((await metadata()).title, 'Da página');
    await page.evaluate('navigator.mediaSession.metadata = null');
    await nowPlaying('Mais uma');
    assert.equal(await metadata(), null, 'a page that cleared its session keeps it clear');
  }));

test('the marker cannot be replaced by the page to take over its own metadata', () =>
  withPlayer('/player', async ({ page, nowPlaying, metadata }) => {
    await nowPlaying('Do programa');
    const replaced = await page.evaluate(
      '(function () { try { window.__kbMediaSession = null; } catch (e) {} return window.__kbMediaSession !== null; })()');
    assert.equal(replaced, true);
    await nowPlaying('Seguinte');
    assert.equal((await metadata()).title, 'Seguinte');
  }));
