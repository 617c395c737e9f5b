// The engine behind the stand-in's engine page side: one headless Chromium,
// driven over its DevTools protocol on a pipe (NUL-separated JSON, no
// package needed), and one loopback TCP connection to the stand-in DLL in the
// Windows program. The DLL cannot speak the protocol's pipe across Wine, and
// JSON, frames and sessions are far shorter to follow here than in C++.
//
//   node engine_bridge.mjs <port>
//
// Lines both ways: fields separated by tabs, each field percent-encoded UTF-8.
// From the DLL: start <switches> [<user-data folder>], navigate <url>, add-script <id> <source>,
// remove-script <id>, execute <call> <source>, post-string <text>,
// post-json <json>, view <width> <height>, pointer <down|up|move> <x> <y>,
// text <typed>, key <virtual key> <1 down|0 up>. To the DLL: nav-starting <id> <url> <redirected> <user>,
// content-loading <id> <error page> <url>, nav-completed <id> <success>
// <status>, message <text> <source>, executed <call> <json>, audio <0|1>,
// process-failed <kind>, frame <base64 JPEG>, engine <pid> <profile folder>. The bridge ends with the connection,
// and ends the engine with it.
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { appendFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { decode, encode, splitSwitches, webErrorStatus } from './engine_words.mjs';

const CHROMIUM = process.env.STANDIN_CHROMIUM || '/usr/bin/chromium';
// STANDIN_ENGINE_LOG: a file that gets each command from the DLL, to follow a run by hand.
const LOG = process.env.STANDIN_ENGINE_LOG;
const BINDING = '__standinPost';
const DELIVER = '__standinDeliver';

// Runs first in every document and frame: window.chrome.webview, whose
// postMessage reaches the host through a binding (the host learns the sender
// from the binding's own context, not from the page), and a hidden entry for
// the host's messages to the top-level document.
const BOOTSTRAP = `(() => {
  const post = globalThis.${BINDING};
  if (typeof post !== 'function') return;
  try { delete globalThis.${BINDING}; } catch (e) {}
  const events = new EventTarget();
  const webview = {
    postMessage(data) { post(typeof data === 'string' ? data : JSON.stringify(data)); },
    addEventListener: (...args) => events.addEventListener(...args),
    removeEventListener: (...args) => events.removeEventListener(...args),
  };
  Object.defineProperty(globalThis, '${DELIVER}', {
    value: (data) => events.dispatchEvent(new MessageEvent('message', { data, source: webview })),
  });
  if (!globalThis.chrome) globalThis.chrome = {};
  globalThis.chrome.webview = webview;
})();`;

// The engine a program left behind in the same profile (a restart starts
// the next before the last has gone): its pid from the profile's lock, while
// it still runs.
function previousEngine(profile) {
  try {
    const pid = Number(readlinkSync(join(profile, 'SingletonLock')).split('-').pop());
    process.kill(pid, 0);
    return pid;
  } catch (e) {
    return 0;
  }
}

// Waits, 10 s at most, until no engine holds `profile`: a second engine on
// it would hand its work to the first and end.
async function profileFree(profile) {
  for (let waited = 0; waited < 10000 && previousEngine(profile); waited += 100) {
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// The profiles kept for programs' user-data folders. Not inside them: the
// engine leaves links there that Windows programs under Wine cannot remove,
// and a program's own clean-up would stall on them. One folder for each
// user: another user's is not ours to write in.
const KEPT_PROFILES = join(tmpdir(), `standin-engine-profiles-${process.getuid()}`);

// The profile kept for the user-data folder `userData` (made when missing,
// as the runtime makes that folder); the kept profiles of folders that are
// gone go first.
function keptProfile(userData) {
  mkdirSync(userData, { recursive: true });
  mkdirSync(KEPT_PROFILES, { recursive: true });
  for (const name of readdirSync(KEPT_PROFILES)) {
    try {
      const owner = readFileSync(join(KEPT_PROFILES, name, 'owner'), 'utf8');
      if (!existsSync(owner) && !previousEngine(join(KEPT_PROFILES, name)))
        rmSync(join(KEPT_PROFILES, name), { recursive: true, force: true });
    } catch (e) {}
  }
  const profile = join(KEPT_PROFILES, createHash('sha256').update(userData).digest('hex').slice(0, 16));
  mkdirSync(profile, { recursive: true });
  writeFileSync(join(profile, 'owner'), userData);
  return profile;
}

class Engine {
  // `profile`: the one kept for the program's user-data folder, so that a
  // page's storage outlives a restart as with the runtime; else a throwaway.
  constructor(switches, tell, profile) {
    this.tell = tell;
    this.ownsProfile = !profile;
    this.profile = profile || mkdtempSync(join(tmpdir(), 'standin-engine-'));
    const args = [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      `--user-data-dir=${this.profile}`, '--remote-debugging-pipe', ...switches, 'about:blank',
    ];
    this.child = spawn(CHROMIUM, args, { stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'] });
    this.child.on('exit', () => this.ended());
    this.child.stdio[3].on('error', () => {});
    this.nextId = 1;
    this.calls = new Map();
    let buffered = '';
    this.child.stdio[4].on('data', (chunk) => {
      buffered += chunk.toString('utf8');
      let end;
      while ((end = buffered.indexOf('\0')) >= 0) {
        const message = JSON.parse(buffered.slice(0, end));
        buffered = buffered.slice(end + 1);
        this.receive(message);
      }
    });
    this.scripts = []; // [{id, source}] in the order added
    this.sessions = new Map(); // sessionId -> {scriptIds: Map(id -> identifier), contexts: Map}
    this.frameUrls = new Map(); // frameId -> address of its document
    this.navigations = new Map(); // loaderId -> {id, url, error, done}
    this.lastNavigationId = 0;
    this.audioContexts = new Map(); // contextId -> state
    this.playing = false;
    this.gone = false;
  }

  ended() {
    this.exited = true;
    if (this.gone) return;
    this.gone = true;
    this.tell('process-failed', 0); // BROWSER_PROCESS_EXITED
    this.forgetProfile();
    setTimeout(() => process.exit(0), 200);
  }

  // Ends the engine and, once it is gone (5 s at most), its profile. A
  // program that ends ends its browser cleanly, as the runtime does, so the
  // kept profile has what the page stored; a killed engine would lose it.
  async close() {
    if (!this.exited) {
      const exited = new Promise((resolve) => this.child.once('exit', resolve));
      const closing = this.send('Browser.close').catch(() => {});
      this.gone = true;
      await Promise.race([exited, closing.then(() => new Promise((resolve) => setTimeout(resolve, 3000)))]);
      try { if (!this.exited) this.child.kill('SIGKILL'); } catch (e) {}
      await Promise.race([exited, new Promise((resolve) => setTimeout(resolve, 5000))]);
    }
    this.gone = true;
    this.forgetProfile();
  }

  // Helpers of the engine may still write there for a moment: a leftover
  // folder in the temporary folder is no failure.
  forgetProfile() {
    if (!this.ownsProfile) return;
    try { rmSync(this.profile, { recursive: true, force: true, maxRetries: 5 }); } catch (e) {}
  }

  send(method, params = {}, sessionId = undefined) {
    if (this.gone) return Promise.reject(new Error('the engine is gone'));
    const id = this.nextId++;
    const promise = new Promise((resolve, reject) => this.calls.set(id, { method, resolve, reject }));
    this.child.stdio[3].write(JSON.stringify({ id, method, params, sessionId }) + '\0');
    return promise;
  }

  receive(message) {
    if (message.id !== undefined) {
      const call = this.calls.get(message.id);
      this.calls.delete(message.id);
      if (!call) return;
      if (message.error) call.reject(new Error(`${call.method}: ${message.error.message}`));
      else call.resolve(message.result);
      return;
    }
    const handler = this.events[message.method];
    if (handler) handler.call(this, message.params, message.sessionId);
  }

  async open() {
    const { targetId } = await this.send('Target.createTarget', { url: 'about:blank' });
    this.targetId = targetId;
    const { sessionId } = await this.send('Target.attachToTarget', { targetId, flatten: true });
    this.top = sessionId;
    await this.prepare(sessionId, false);
    const { frameTree } = await this.send('Page.getFrameTree', {}, sessionId);
    this.mainFrame = frameTree.frame.id;
    await Promise.all([
      this.send('Network.enable', {}, sessionId),
      this.send('Page.setLifecycleEventsEnabled', { enabled: true }, sessionId),
      this.send('Inspector.enable', {}, sessionId),
      // Focus as in a window the user works in, so typed text lands.
      this.send('Emulation.setFocusEmulationEnabled', { enabled: true }, sessionId),
      this.send('WebAudio.enable', {}, sessionId).catch(() => {}),
    ]);
  }

  // A page or frame session: events, the binding, the bridge script and the
  // document-start scripts in place, and frames of other processes attached
  // (paused until this is done, so their first document runs the scripts).
  async prepare(sessionId, paused) {
    this.sessions.set(sessionId, { scriptIds: new Map(), contexts: new Map() });
    await Promise.all([this.send('Page.enable', {}, sessionId), this.send('Runtime.enable', {}, sessionId)]);
    await this.send('Runtime.addBinding', { name: BINDING }, sessionId);
    await this.send('Page.addScriptToEvaluateOnNewDocument', { source: BOOTSTRAP }, sessionId);
    for (const script of this.scripts) await this.addScriptTo(sessionId, script);
    await this.send('Target.setAutoAttach', { autoAttach: true, waitForDebuggerOnStart: true, flatten: true },
      sessionId);
    if (paused) await this.send('Runtime.runIfWaitingForDebugger', {}, sessionId);
  }

  async addScriptTo(sessionId, script) {
    const { identifier } = await this.send('Page.addScriptToEvaluateOnNewDocument', { source: script.source },
      sessionId);
    this.sessions.get(sessionId)?.scriptIds.set(script.id, identifier);
  }

  async addScript(id, source) {
    const script = { id, source };
    this.scripts.push(script);
    for (const sessionId of [...this.sessions.keys()]) await this.addScriptTo(sessionId, script).catch(() => {});
  }

  async removeScript(id) {
    this.scripts = this.scripts.filter((script) => script.id !== id);
    for (const [sessionId, session] of this.sessions) {
      const identifier = session.scriptIds.get(id);
      if (identifier === undefined) continue;
      session.scriptIds.delete(id);
      await this.send('Page.removeScriptToEvaluateOnNewDocument', { identifier }, sessionId).catch(() => {});
    }
  }

  // The page laid out at the window's size; its frames go to the window.
  async view(width, height) {
    if (!(width > 0 && height > 0)) return;
    await this.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: 1, mobile: false },
      this.top);
    await this.send('Page.stopScreencast', {}, this.top).catch(() => {});
    await this.send('Page.startScreencast', { format: 'jpeg', quality: 85, maxWidth: width, maxHeight: height },
      this.top);
  }

  async pointer(type, x, y) {
    const kinds = { down: 'mousePressed', up: 'mouseReleased', move: 'mouseMoved' };
    await this.send('Input.dispatchMouseEvent', {
      type: kinds[type], x, y, button: 'left', buttons: type === 'up' ? 0 : 1, clickCount: type === 'move' ? 0 : 1,
    }, this.top).catch(() => {});
  }

  async typeText(text) {
    await this.send('Input.insertText', { text }, this.top).catch(() => {});
  }

  // Keys that type nothing by themselves; Enter also types its line break.
  async key(virtualKey, down) {
    const names = { 8: 'Backspace', 9: 'Tab', 13: 'Enter', 27: 'Escape', 33: 'PageUp', 34: 'PageDown', 35: 'End',
      36: 'Home', 37: 'ArrowLeft', 38: 'ArrowUp', 39: 'ArrowRight', 40: 'ArrowDown', 46: 'Delete' };
    const key = names[virtualKey];
    if (!key) return;
    const event = { type: down ? 'rawKeyDown' : 'keyUp', key, code: key, windowsVirtualKeyCode: virtualKey };
    if (down && key === 'Enter') Object.assign(event, { type: 'keyDown', text: '\r' });
    await this.send('Input.dispatchKeyEvent', event, this.top).catch(() => {});
  }

  async navigate(url) {
    // A failed load is told through the network and frame events as any other.
    await this.send('Page.navigate', { url }, this.top).catch(() => {});
  }

  async execute(call, source) {
    let json = 'null';
    try {
      const { result, exceptionDetails } = await this.send('Runtime.evaluate',
        { expression: source, returnByValue: true, awaitPromise: false }, this.top);
      if (!exceptionDetails && result.value !== undefined) json = JSON.stringify(result.value);
    } catch (e) {}
    this.tell('executed', call, json);
  }

  async post(expression) {
    await this.send('Runtime.evaluate', { expression: `globalThis.${DELIVER} && ${DELIVER}(${expression})` },
      this.top).catch(() => {});
  }

  navigation(loaderId) {
    let navigation = this.navigations.get(loaderId);
    if (!navigation) {
      navigation = { id: ++this.lastNavigationId, error: null, done: false };
      this.navigations.set(loaderId, navigation);
    }
    return navigation;
  }

  complete(navigation, success, status) {
    if (navigation.done) return;
    navigation.done = true;
    this.tell('nav-completed', navigation.id, success ? 1 : 0, status);
  }

  setPlaying() {
    const playing = [...this.audioContexts.values()].some((state) => state === 'running');
    if (playing === this.playing) return;
    this.playing = playing;
    this.tell('audio', playing ? 1 : 0);
  }
}

Engine.prototype.events = {
  'Target.attachedToTarget'(params) {
    const { sessionId, targetInfo, waitingForDebugger } = params;
    if (targetInfo.type === 'iframe') {
      this.prepare(sessionId, true).catch(() => {});
    } else if (waitingForDebugger) {
      this.send('Runtime.runIfWaitingForDebugger', {}, sessionId).catch(() => {});
    }
  },
  'Target.detachedFromTarget'(params) {
    this.sessions.delete(params.sessionId);
  },
  'Runtime.executionContextCreated'({ context }, sessionId) {
    this.sessions.get(sessionId)?.contexts.set(context.id, context);
  },
  'Runtime.bindingCalled'({ name, payload, executionContextId }, sessionId) {
    if (name !== BINDING) return;
    const context = this.sessions.get(sessionId)?.contexts.get(executionContextId);
    if (!context) return;
    const source = this.frameUrls.get(context.auxData?.frameId) || context.origin;
    this.tell('message', payload, source);
  },
  'Page.frameNavigated'({ frame }, sessionId) {
    this.frameUrls.set(frame.id, frame.unreachableUrl || frame.url);
    if (sessionId !== this.top || frame.parentId || frame.id !== this.mainFrame) return;
    const navigation = this.navigations.get(frame.loaderId);
    if (!navigation) return;
    const errorPage = Boolean(frame.unreachableUrl);
    this.tell('content-loading', navigation.id, errorPage ? 1 : 0, frame.unreachableUrl || frame.url);
    if (errorPage) this.complete(navigation, false, webErrorStatus(navigation.error || ''));
  },
  'Network.requestWillBeSent'(params, sessionId) {
    if (sessionId !== this.top || params.type !== 'Document' || params.frameId !== this.mainFrame) return;
    if (params.loaderId !== params.requestId) return;
    const navigation = this.navigation(params.loaderId);
    const redirected = Boolean(params.redirectResponse);
    this.tell('nav-starting', navigation.id, params.request.url, redirected ? 1 : 0, params.hasUserGesture ? 1 : 0);
  },
  'Network.loadingFailed'(params, sessionId) {
    if (sessionId !== this.top || params.type !== 'Document') return;
    const navigation = this.navigations.get(params.requestId);
    if (!navigation) return;
    navigation.error = params.errorText;
    // Stopped or replaced, with no error page of its own.
    if (params.errorText === 'net::ERR_ABORTED' || params.canceled) this.complete(navigation, false, 14);
  },
  'Page.lifecycleEvent'({ frameId, loaderId, name }, sessionId) {
    if (sessionId !== this.top || frameId !== this.mainFrame || name !== 'load') return;
    const navigation = this.navigations.get(loaderId);
    if (navigation && !navigation.error) this.complete(navigation, true, 0);
  },
  'Page.screencastFrame'({ data, sessionId: frameSession }, sessionId) {
    this.send('Page.screencastFrameAck', { sessionId: frameSession }, sessionId).catch(() => {});
    this.tell('frame', data);
  },
  'Inspector.targetCrashed'(params, sessionId) {
    if (sessionId !== this.top) return;
    this.audioContexts.clear();
    this.setPlaying();
    this.tell('process-failed', 1); // RENDER_PROCESS_EXITED
  },
  'WebAudio.contextCreated'({ context }) {
    this.audioContexts.set(context.contextId, context.contextState);
    this.setPlaying();
  },
  'WebAudio.contextChanged'({ context }) {
    this.audioContexts.set(context.contextId, context.contextState);
    this.setPlaying();
  },
  'WebAudio.contextWillBeDestroyed'({ contextId }) {
    this.audioContexts.delete(contextId);
    this.setPlaying();
  },
};

// --- the connection to the DLL ------------------------------------------------
const socket = net.connect(Number(process.argv[2]), '127.0.0.1');
socket.setNoDelay(true);
const tell = (...fields) => socket.write(fields.map(encode).join('\t') + '\n');
let engine = null;
let work = Promise.resolve();

// Commands run one after another, in the order the program made them.
async function run(fields) {
  const [command, ...rest] = fields.map(decode);
  if (LOG) appendFileSync(LOG, `${command} ${rest.join(' ').slice(0, 200)}\n`);
  if (command === 'start') {
    const profile = rest[1] ? keptProfile(rest[1]) : '';
    if (profile) await profileFree(profile);
    engine = new Engine(splitSwitches(rest[0] || ''), tell, profile);
    tell('engine', engine.child.pid, engine.profile);
    await engine.open();
    return;
  }
  if (!engine || engine.gone) return;
  if (command === 'navigate') await engine.navigate(rest[0]);
  else if (command === 'add-script') await engine.addScript(rest[0], rest[1]);
  else if (command === 'remove-script') await engine.removeScript(rest[0]);
  else if (command === 'execute') await engine.execute(rest[0], rest[1]);
  else if (command === 'post-string') await engine.post(JSON.stringify(rest[0]));
  else if (command === 'post-json') await engine.post(rest[0]);
  else if (command === 'view') {
    engine.size = [Number(rest[0]), Number(rest[1])];
    await engine.view(...engine.size);
  } else if (command === 'pointer') await engine.pointer(rest[0], Number(rest[1]), Number(rest[2]));
  else if (command === 'text') await engine.typeText(rest[0]);
  else if (command === 'key') await engine.key(Number(rest[0]), rest[1] === '1');
}

let received = '';
socket.on('data', (chunk) => {
  received += chunk.toString('utf8');
  let end;
  while ((end = received.indexOf('\n')) >= 0) {
    const fields = received.slice(0, end).split('\t');
    received = received.slice(end + 1);
    work = work.then(() => run(fields)).catch((error) => process.stderr.write(`${error.stack}\n`));
  }
});
const quit = async () => {
  await engine?.close();
  process.exit(0);
};
socket.on('close', quit);
socket.on('error', quit);
