// The page side of the bridge, run in node's script engine: the document-start
// scripts the program registers, wired to the program's own message handler
// (bridge_driver) as the browser control would wire them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import vm from 'node:vm';

import { Program } from './program.mjs';

const displayName = 'Rádio KAMBRUL';
const minute = 60000;

// One document: a fresh global with the browser's webview object and a
// controlled clock, running the document-start scripts in order. A top-level
// document of `origin`, as the player page is.
class Document {
  constructor(program, clock, origin = 'https://www.radiokambrul.com.br') {
    this.origin = origin;
    this.listeners = [];
    this.echoes = [];
    const webview = {
      postMessage: (text) => program.post(this, String(text)),
      addEventListener: (type, listener) => this.listeners.push(listener),
    };
    this.context = vm.createContext({ chrome: { webview }, __clock: () => clock.now, location: { origin } });
    this.run('var window = globalThis; window.top = window; Date.now = function () { return __clock(); };');
    for (const script of program.scripts) this.run(script);
  }

  run(script) {
    return vm.runInContext(script, this.context);
  }

  deliver(text) {
    this.echoes.push(text);
    for (const listener of this.listeners) listener({ data: text });
  }

  // Settles a promise from this document into a plain record.
  async outcome(promise) {
    try {
      return { resolved: await promise };
    } catch (error) {
      return { rejected: error };
    }
  }
}

async function withPage(body, args = []) {
  const program = await Program.start(args);
  const clock = { now: 1_700_000_000_000 };
  try {
    await body({ program, clock, doc: new Document(program, clock) });
  } finally {
    program.stop();
  }
}

test('the script object has its six members', () =>
  withPage(async ({ doc }) => {
    const app = doc.run('window.KAMBRULApp');
    assert.deepEqual(Object.keys(app), ['platform', 'version', 'info', 'nowPlaying', 'restart', 'update']);
    for (const key of Object.keys(app)) assert.equal(typeof app[key], 'function', key);
    assert.equal(app.platform(), 'windows');
    assert.equal(app.version(), '1.0.2');
    assert.equal(typeof app.info(), 'string');
    for (const name of ['kbTitle', 'kbRestart', 'kbUpdate'])
      assert.equal(doc.run(`typeof window.${name}`), 'function', name);
  }));

test('the version literal survives quotes, backslashes and accents', () =>
  withPage(async ({ doc }) => {
    assert.equal(doc.run('KAMBRULApp.version()'), '2.0 "beta" \\ versão\n');
  }, ['--version', '2.0 "beta" \\ versão\n']));

test('info: the record, with ligadoMin counted on the page clock from up0', async () => {
  const program = await Program.start(['--uptime-ms', String(75 * minute + 59_999)]);
  try {
    const clock = { now: 1_000_000 };
    const doc = new Document(program, clock);
    const info = () => doc.run('KAMBRULApp.info()');
    const first = info();
    assert.equal(
      first,
      '{"app":"1.0.2","ligadoMin":75,"livreMb":5120,"loja":"direto",' +
        '"modelo":"ESTUDIO · Windows 11 (build 22631)","totalMb":102400,' +
        '"windows":"Windows 11 (build 22631)"}',
    );
    clock.now += minute;
    assert.equal(JSON.parse(info()).ligadoMin, 76);
    clock.now += minute;
    assert.equal(JSON.parse(info()).ligadoMin, 77);
    clock.now += minute / 2 - 1; // rounds down below half a minute
    assert.equal(JSON.parse(info()).ligadoMin, 77);
    clock.now += 1; // and up from half a minute
    assert.equal(JSON.parse(info()).ligadoMin, 78);

    // A reload starts again from up0 at the new document's clock.
    clock.now += 10 * minute;
    const reloaded = new Document(program, clock);
    assert.equal(JSON.parse(reloaded.run('KAMBRULApp.info()')).ligadoMin, 75);
    clock.now += minute;
    const again = JSON.parse(reloaded.run('KAMBRULApp.info()'));
    assert.equal(again.ligadoMin, 76);
    assert.deepEqual(Object.keys(again), Object.keys(JSON.parse(first)));
  } finally {
    program.stop();
  }
});

test('nowPlaying sets the caption, turning its argument into text', () =>
  withPage(async ({ program, doc }) => {
    const cases = [
      ['"Samba de Roda – Ao Vivo"', 'Samba de Roda – Ao Vivo'],
      ['', ''],
      ['null', ''],
      ['0', ''],
      ['""', ''],
      ['42', '42'],
    ];
    for (const [argument, shown] of cases) {
      const returned = doc.run(`KAMBRULApp.nowPlaying(${argument})`);
      assert.equal(returned, undefined);
      await program.settled();
      assert.equal(program.captions.at(-1), `${displayName} · ${shown}`, `nowPlaying(${argument})`);
    }
    assert.equal(program.captions.length, cases.length);
  }));

test('nowPlaying drops an exception from window.kbTitle', () =>
  withPage(async ({ doc }) => {
    doc.run('delete window.kbTitle');
    assert.doesNotThrow(() => doc.run('KAMBRULApp.nowPlaying("x")'));
  }));

test('kbTitle called directly: argument count and kinds', () =>
  withPage(async ({ program, doc }) => {
    assert.deepEqual(await doc.outcome(doc.run('window.kbTitle()')), {
      rejected: 'function arguments mismatch',
    });
    assert.deepEqual(await doc.outcome(doc.run('window.kbTitle(42)')), {
      rejected: 'argumento 1 inválido: esperava um texto, veio um número',
    });
    assert.deepEqual(program.captions, []);
    assert.deepEqual(await doc.outcome(doc.run('window.kbTitle(null)')), { resolved: null });
    assert.deepEqual(program.captions, [`${displayName} · `]);
  }));

test('kbRestart: an argument is refused; a restart is made after the call came back (refusals: the host tests)', () =>
  withPage(async ({ program, doc }) => {
    assert.deepEqual(await doc.outcome(doc.run('window.kbRestart(1)')), {
      rejected: 'function arguments mismatch',
    });
    assert.equal(program.restarts, 0);
    const restartsAtEcho = [];
    doc.listeners.push(() => restartsAtEcho.push(program.restarts));
    let settled = false;
    doc.run('window.kbRestart()').then(() => { settled = true; }, () => { settled = true; });
    await program.settled();
    assert.equal(program.restarts, 1);
    assert.deepEqual(restartsAtEcho, [0], 'the page\'s message is posted back before the restart');
    assert.equal(settled, false, 'a restart made never answers: the program ends');
  }));

test('kbUpdate answers with the error text; update() tells the page nothing', () =>
  withPage(async ({ program, doc }) => {
    assert.deepEqual(await doc.outcome(doc.run('window.kbUpdate("http://radio.example/novo.exe")')), {
      resolved: 'endereço inválido',
    });
    assert.equal(doc.run('KAMBRULApp.update("http://radio.example/novo.exe")'), undefined);
    await program.settled();
    assert.deepEqual(program.updates, ['http://radio.example/novo.exe', 'http://radio.example/novo.exe']);
  }));

test('a name that is not bound resolves with null', () =>
  withPage(async ({ doc }) => {
    doc.run(bindingFor('kbNada'));
    assert.deepEqual(await doc.outcome(doc.run('window.kbNada(1, 2)')), { resolved: null });
  }));

test('two calls in a row are handled and answered in order', () =>
  withPage(async ({ program, doc }) => {
    const order = [];
    doc.context.note = (what) => order.push(what);
    doc.run('window.kbTitle("a").then(function () { note("a"); });');
    doc.run('window.kbTitle("b").then(function () { note("b"); });');
    await program.settled();
    assert.deepEqual(program.captions, [`${displayName} · a`, `${displayName} · b`]);
    assert.deepEqual(order, ['a', 'b']);
  }));

test('each call reaches the page listeners as the request text', () =>
  withPage(async ({ program, doc }) => {
    doc.run('window.kbTitle(undefined); window.kbRestart(function () {}).catch(function () {});');
    await program.settled();
    const token = doc.run('window._rpc.doc');
    assert.match(token, /^[0-9]+$/, 'the document\'s own token');
    assert.deepEqual(doc.echoes, [
      `{"id":1,"method":"kbTitle","params":[null],"doc":"${token}"}`,
      `{"id":2,"method":"kbRestart","params":[null],"doc":"${token}"}`,
    ]);
  }));

test('a message that is no bridge request gets no answer', () =>
  withPage(async ({ program, doc }) => {
    const open = doc.run('window.kbTitle("x")');
    // The page's own messages and malformed requests.
    for (const text of ['ola', '{"id":"1","method":"kbTitle","params":["y"]}', '{"id":1.5}'])
      program.post(doc, text);
    await program.settled();
    assert.deepEqual(await doc.outcome(open), { resolved: null });
    assert.deepEqual(program.captions, [`${displayName} · x`]);
  }));

// A binding script like the program's, for a name the program never binds.
function bindingFor(name) {
  return `(function () {
    window._rpc = window._rpc || { nextSeq: 1 };
    window[${JSON.stringify(name)}] = function () {
      var seq = window._rpc.nextSeq++;
      var params = Array.prototype.slice.call(arguments);
      var promise = new Promise(function (resolve, reject) { window._rpc[seq] = { resolve: resolve, reject: reject }; });
      window.external.invoke(JSON.stringify({ id: seq, method: ${JSON.stringify(name)}, params: params, doc: window._rpc.doc }));
      return promise;
    };
  })();`;
}
