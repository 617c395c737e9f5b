// The smoke run's test page in node's script engine, wired to the program's
// own page scripts and message handler (the page-bridge tests' driver): it
// must set exactly the captions the smoke driver waits for, in order, then
// restart once, and on every later load show the load's number alone. The browser's
// audio element is played by a stand-in that plays, refuses or stalls.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

import { Program } from '../page-bridge/program.mjs';

const displayName = 'Rádio KAMBRUL Teste';
const pageScript = readFileSync(new URL('./page/player.html', import.meta.url), 'utf8')
  .match(/<script>([\s\S]*?)<\/script>/)[1];

// The page loaded in a fresh document; pauses take no time, storage is the
// browser profile's and outlives the document.
// An audio element as the browser gives it: play() resolves and the time
// runs, rejects as a browser refusing to start sound unasked, or resolves
// and the time never moves. `played` gets each element's source and whether
// it was set to loop when it started.
function audioElement(behaviour, played) {
  return class {
    constructor(source) {
      this.currentTime = 0;
      this.loop = false;
      this.source = source;
    }
    play() {
      played.push(`${this.source}${this.loop ? ' (loop)' : ''}`);
      if (behaviour === 'refused') {
        const refusal = new Error('play() failed because the user did not interact with the document first.');
        refusal.name = 'NotAllowedError';
        return Promise.reject(refusal);
      }
      if (behaviour === 'plays') this.currentTime = 0.1;
      return Promise.resolve();
    }
  };
}

const plainHttp = { protocol: 'http:', origin: 'http://dev.localhost:47613', hostname: 'dev.localhost', port: '47613' };
const redirected = { protocol: 'https:', origin: 'https://localhost:47614', hostname: 'localhost', port: '47614' };

async function load(storage, { audio = 'plays', location = plainHttp, fetch } = {}) {
  const program = await Program.start(['--display-name', displayName, '--version', '1.0.2']);
  const scripts = program.scripts;
  const listeners = [];
  const element = { textContent: '' };
  const played = [];
  const frames = [];
  const windowListeners = [];
  const context = vm.createContext({
    chrome: { webview: { postMessage: (text) => program.post(doc, String(text)),
                         addEventListener: (type, listener) => listeners.push(listener) } },
    document: {
      getElementById: () => element,
      createElement: () => ({}),
      body: { appendChild: (frame) => frames.push(frame) },
    },
    location,
    addEventListener: (type, listener) => type === 'message' && windowListeners.push(listener),
    localStorage: storage,
    setTimeout: (callback) => setImmediate(callback),
    Audio: audioElement(audio, played),
    ...(fetch ? { fetch } : {}),
    Blob,
    URL: { createObjectURL: (blob) => `blob:${blob.type},${blob.size}` },
  });
  const doc = {
    origin: location.origin,
    run: (script) => vm.runInContext(script, context),
    deliver: (text) => listeners.forEach((listener) => listener({ data: text })),
  };
  doc.run('var window = globalThis; window.top = window;');
  for (const script of scripts) doc.run(script);
  doc.run(pageScript);
  // What a frame's window.parent.postMessage brings to the page.
  const fromFrame = (data) => windowListeners.forEach((listener) => listener({ data }));
  return { program, element, played, frames, deliver: doc.deliver, fromFrame };
}

function memoryStorage() {
  const items = new Map();
  return {
    getItem: (key) => (items.has(key) ? items.get(key) : null),
    setItem: (key, value) => items.set(key, String(value)),
    removeItem: (key) => items.delete(key),
  };
}

async function until(condition) {
  for (let i = 0; i < 500 && !condition(); ++i) await new Promise((resolve) => setTimeout(resolve, 10));
  assert.ok(condition(), 'the page did not get there');
}

test('first load: now playing, sound, refused update, one restart; later loads show their number', async () => {
  const storage = memoryStorage();
  const first = await load(storage);
  try {
    await until(() => first.program.restarts === 1);
    assert.deepEqual(first.program.captions, [
      `${displayName} · versão 1.0.2, loja direto`,
      `${displayName} · som: tocando`,
      `${displayName} · atualização: endereço inválido`,
    ]);
    // A WAV file of twelve seconds of 16-bit mono at 8 kHz, made by the
    // page, played on until the restart: a driver listens to it muted and
    // unmuted, and the browser gives it a media session (not to five
    // seconds or less).
    assert.deepEqual(first.played, ['blob:audio/wav,192044 (loop)']);
  } finally {
    first.program.stop();
  }

  const second = await load(storage);
  try {
    await until(() => second.program.captions.length === 1);
    assert.deepEqual(second.program.captions, [`${displayName} · carga 2, versão 1.0.2, loja direto`]);
    assert.equal(second.element.textContent, 'carga 2, versão 1.0.2, loja direto');
    await new Promise((resolve) => setTimeout(resolve, 100));
    assert.equal(second.program.restarts, 0);
  } finally {
    second.program.stop();
  }

  const third = await load(storage);
  try {
    await until(() => third.program.captions.length === 1);
    assert.deepEqual(third.program.captions, [`${displayName} · carga 3, versão 1.0.2, loja direto`]);
    await new Promise((resolve) => setTimeout(resolve, 100));
    assert.equal(third.program.restarts, 0);
  } finally {
    third.program.stop();
  }
});

test('the sound caption says what the browser did with a sound started unasked', async () => {
  for (const [behaviour, caption] of [
    ['plays', 'som: tocando'],
    ['refused', 'som: recusado: NotAllowedError'],
    ['stalls', 'som: parado'],
  ]) {
    const page = await load(memoryStorage(), { audio: behaviour });
    try {
      await until(() => page.program.captions.length >= 2);
      assert.equal(page.program.captions[1], `${displayName} · ${caption}`, behaviour);
    } finally {
      page.program.stop();
    }
  }
});

test("on the https origin the signed edition's redirect led to: the bridge answers there, then the foreign frame is reported", async () => {
  for (const { frameHasApp, answered, caption } of [
    { frameHasApp: false, answered: false, caption: 'quadro: sem KAMBRULApp, sem resposta' },
    { frameHasApp: true, answered: true, caption: 'quadro: com KAMBRULApp, com resposta' },
  ]) {
    const page = await load(memoryStorage(), { location: redirected });
    try {
      // The frame is made at once; the caption waits for the program's answers.
      await until(() => page.frames.length === 1 && page.program.captions.length === 1);
      assert.deepEqual(page.program.captions, [`${displayName} · origem https://localhost:47614, versão 1.0.2, loja direto`]);
      // The frame comes from the next port: another origin.
      assert.equal(page.frames[0].src, 'https://localhost:47615/quadro?pedido=987654');
      if (answered) page.deliver(JSON.stringify({ id: 987654, result: 'endereço inválido' }));
      page.fromFrame({ quadro: frameHasApp });
      await until(() => page.program.captions.length >= 2);
      assert.equal(page.program.captions[1], `${displayName} · ${caption}`);
      assert.equal(page.program.restarts, 0);
    } finally {
      page.program.stop();
    }
  }
});

test("as a signed edition's page: where it landed and the frame, then the other signer's, an older and another edition's update, then its own signer's; the new build's load asks nothing", async () => {
  const storage = memoryStorage();
  const first = await load(storage, { location: redirected });
  try {
    await until(() => first.frames.length === 1);
    first.fromFrame({ quadro: false });
    await until(() => first.program.captions.length === 7);
    // Here the handler downloads nothing: each update answers with the 404 it met.
    assert.deepEqual(first.program.captions, [
      `${displayName} · origem https://localhost:47614, versão 1.0.2, loja direto`,
      `${displayName} · quadro: sem KAMBRULApp, sem resposta`,
      `${displayName} · versão 1.0.2, atualizando`,
      ...Array(4).fill(`${displayName} · atualização: download 404`),
    ]);
    assert.deepEqual(first.program.updates, [
      'https://localhost:47614/atualizacoes/outra.exe',
      'https://localhost:47614/atualizacoes/antiga.exe',
      'https://localhost:47614/atualizacoes/outra-edicao.exe',
      'https://localhost:47614/atualizacoes/nova.exe',
    ]);
    assert.equal(first.program.restarts, 0);
  } finally {
    first.program.stop();
  }

  const updated = await load(storage, { location: redirected });
  try {
    await until(() => updated.program.captions.length === 1);
    assert.deepEqual(updated.program.captions, [`${displayName} · versão 1.0.2 instalada`]);
    await new Promise((resolve) => setTimeout(resolve, 100));
    assert.deepEqual(updated.program.updates, []);
    assert.equal(updated.frames.length, 0);
  } finally {
    updated.program.stop();
  }
});

// The soak's orders, as the page server answers /soak: each round once,
// across the reload one of them orders, and an unreachable server (an
// offline period) only waited out.
test('later loads follow the soak orders: each round once, a reload, the server away meanwhile', async () => {
  const storage = memoryStorage();
  storage.setItem('kambrul-smoke-cargas', '1');  // the first load is behind us
  const answers = [
    {}, { round: 1, reload: false, titles: ['faixa 1 · artista 1', 'faixa 2 · artista 2'] },
    { round: 1, reload: false, titles: ['faixa 1 · artista 1', 'faixa 2 · artista 2'] }, 'unreachable',
    { round: 2, reload: true, titles: [] }, { round: 3, reload: false, titles: ['never'] },
  ];
  const asked = [];
  let over = false;
  const fetch = async (path, options) => {
    if (over) return new Promise(() => {});  // the page's polling ends with the test
    asked.push(`${path} ${options.cache}`);
    const answer = answers.length > 1 ? answers.shift() : answers[0];
    if (answer === 'unreachable') throw new TypeError('Failed to fetch');
    return { ok: true, json: async () => answer };
  };
  let reloads = 0;
  const page = await load(storage, { fetch, location: { ...plainHttp, reload: () => { reloads += 1; } } });
  try {
    await until(() => reloads === 1);
    await new Promise((resolve) => setTimeout(resolve, 100));
    assert.deepEqual(page.program.captions, [
      `${displayName} · carga 2, versão 1.0.2, loja direto`,
      `${displayName} · faixa 1 · artista 1`,
      `${displayName} · faixa 2 · artista 2`,
    ]);
    // Polling ends with the reload: round 3 is the next document's.
    assert.equal(reloads, 1);
    assert.equal(asked.length, 5);
    assert.ok(asked.every((line) => line === '/soak no-store'), asked.join());
  } finally {
    page.program.stop();
  }

  // The reloaded document leaves the rounds already done and takes the next.
  answers.splice(0, answers.length, { round: 2, reload: true, titles: [] }, { round: 3, reload: false, titles: ['faixa 3'] });
  const again = await load(storage, { fetch, location: { ...plainHttp, reload: () => { reloads += 1; } } });
  try {
    await until(() => again.program.captions.length === 2);
    assert.deepEqual(again.program.captions, [
      `${displayName} · carga 3, versão 1.0.2, loja direto`,
      `${displayName} · faixa 3`,
    ]);
    assert.equal(reloads, 1);
  } finally {
    over = true;
    again.program.stop();
  }
});

// The first load's restart waits for the driver's go-ahead (its reading of
// Windows' media session happens while the tone plays); a server that gives
// no orders lets it restart at once.
test("the first load restarts once the driver lets it, or at once where no driver gives orders", async () => {
  for (const { answers, restartsAfter } of [
    { answers: [{}, 'unreachable', {}, { reiniciar: true }], restartsAfter: 4 },
    { answers: ['404'], restartsAfter: 1 },
  ]) {
    const asked = [];
    let pending = [...answers];
    const fetch = async (path) => {
      asked.push(path);
      const answer = pending.length > 1 ? pending.shift() : pending[0];
      if (answer === 'unreachable') throw new TypeError('Failed to fetch');
      if (answer === '404') return { ok: false, status: 404, json: async () => ({}) };
      return { ok: true, json: async () => answer };
    };
    const page = await load(memoryStorage(), { fetch });
    try {
      await until(() => page.program.restarts === 1);
      assert.equal(asked.length, restartsAfter, asked.join());
      assert.ok(asked.every((path) => path === '/soak'));
      assert.equal(page.program.captions.length, 3);
    } finally {
      page.program.stop();
    }
  }
});
