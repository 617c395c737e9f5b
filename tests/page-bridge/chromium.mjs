// A headless Chromium driven over the DevTools protocol on a pipe (no
// package needed): one page, its document-start scripts, script evaluation
// and named bindings that call back into node. CHROMIUM names the browser.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const chromiumPath = process.env.CHROMIUM;

export class Chromium {
  // `extraArgs`: more switches for the browser process.
  static async launch(extraArgs = []) {
    assert.ok(chromiumPath, 'CHROMIUM must name the browser');
    const browser = new Chromium(extraArgs);
    const { targetId } = await browser.send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await browser.send('Target.attachToTarget', { targetId, flatten: true });
    return new Page(browser, sessionId);
  }

  constructor(extraArgs = []) {
    this.profile = mkdtempSync(join(tmpdir(), 'page-bridge-chromium-'));
    // The switches that work on a machine without a network or a display.
    const args = [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--autoplay-policy=no-user-gesture-required', `--user-data-dir=${this.profile}`,
      '--remote-debugging-pipe', ...extraArgs, 'about:blank',
    ];
    this.child = spawn(chromiumPath, args, { stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'] });
    this.nextId = 1;
    this.calls = new Map();
    this.listeners = [];
    let buffered = '';
    this.child.stdio[4].on('data', (chunk) => {
      buffered += chunk.toString('utf8');
      let end;
      while ((end = buffered.indexOf('\0')) >= 0) {
        this.receive(JSON.parse(buffered.slice(0, end)));
        buffered = buffered.slice(end + 1);
      }
    });
  }

  receive(message) {
    if (message.id !== undefined) {
      const call = this.calls.get(message.id);
      this.calls.delete(message.id);
      if (message.error) call.reject(new Error(`${call.method}: ${message.error.message}`));
      else call.resolve(message.result);
      return;
    }
    for (const listener of this.listeners) listener(message);
  }

  send(method, params = {}, sessionId = undefined) {
    const id = this.nextId++;
    const promise = new Promise((resolve, reject) => this.calls.set(id, { method, resolve, reject }));
    this.child.stdio[3].write(JSON.stringify({ id, method, params, sessionId }) + '\0');
    return promise;
  }

  // Ends the browser the way it ends itself (its helper processes with it),
  // then removes its profile.
  async close() {
    if (this.child.exitCode === null && this.child.signalCode === null) {
      const exited = new Promise((resolve) => this.child.once('exit', resolve));
      this.send('Browser.close').catch(() => {});
      const timer = setTimeout(() => this.child.kill('SIGKILL'), 10_000);
      await exited;
      clearTimeout(timer);
    }
    rmSync(this.profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}

class Page {
  constructor(browser, sessionId) {
    this.browser = browser;
    this.sessionId = sessionId;
    this.bindings = new Map();
    this.loads = [];
    browser.listeners.push((message) => {
      if (message.sessionId !== sessionId) return;
      if (message.method === 'Runtime.bindingCalled') {
        this.bindings.get(message.params.name)?.(message.params.payload);
      } else if (message.method === 'Page.loadEventFired') {
        this.loads.shift()?.();
      }
    });
  }

  send(method, params = {}) {
    return this.browser.send(method, params, this.sessionId);
  }

  async start() {
    await this.send('Page.enable');
    await this.send('Runtime.enable');
  }

  // window[name](text) in every document calls `receive(text)` here.
  async bind(name, receive) {
    this.bindings.set(name, receive);
    await this.send('Runtime.addBinding', { name });
  }

  // Runs at the creation of every later document, before the page's scripts.
  addDocumentScript(source) {
    return this.send('Page.addScriptToEvaluateOnNewDocument', { source });
  }

  async navigate(url) {
    const loaded = new Promise((resolve) => this.loads.push(resolve));
    await this.send('Page.navigate', { url });
    await loaded;
  }

  // The value of an expression in the current document (promises awaited).
  async evaluate(expression) {
    const { result, exceptionDetails } = await this.send('Runtime.evaluate', {
      expression,
      returnByValue: true,
      awaitPromise: true,
    });
    if (exceptionDetails) throw new Error(`${expression}: ${exceptionDetails.exception?.description}`);
    return result.value;
  }

  close() {
    return this.browser.close();
  }
}
