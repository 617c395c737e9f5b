// The program's own message handler as a page sees it, for the page tests in
// node: one bridge_driver process (BRIDGE_DRIVER names it) with its
// document-start scripts, the captions and restarts it asked for, and web
// messages handled in order.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

const driverPath = process.env.BRIDGE_DRIVER;

// One program process: its document-start scripts and its message handler.
export class Program {
  static async start(args = []) {
    const program = new Program(args);
    program.scripts = await program.nextLine();
    return program;
  }

  constructor(args) {
    assert.ok(driverPath, 'BRIDGE_DRIVER must name the driver program');
    this.child = spawn(driverPath, args, { stdio: ['pipe', 'pipe', 'inherit'] });
    this.lines = [];
    this.waiters = [];
    createInterface({ input: this.child.stdout }).on('line', (line) => {
      const waiter = this.waiters.shift();
      if (waiter) waiter(JSON.parse(line));
      else this.lines.push(JSON.parse(line));
    });
    this.captions = [];
    this.restarts = 0;
    this.updates = [];
    this.pending = Promise.resolve();
  }

  nextLine() {
    if (this.lines.length) return Promise.resolve(this.lines.shift());
    return new Promise((resolve) => this.waiters.push(resolve));
  }

  // A web message from `doc` (its origin: doc.origin): handled in order,
  // after the ones before it.
  post(doc, text) {
    this.pending = this.pending.then(async () => {
      this.child.stdin.write(JSON.stringify([text, doc.origin]) + '\n');
      for (;;) {
        const [kind, value] = await this.nextLine();
        if (kind === 'idle') return;
        if (kind === 'echo') doc.deliver(value);
        if (kind === 'caption') this.captions.push(value);
        if (kind === 'restart') this.restarts += 1;
        if (kind === 'update') this.updates.push(value);
        if (kind === 'script') doc.run(value);
      }
    });
  }

  // Resolves once every message posted so far has been answered and the
  // page's promise callbacks have run.
  async settled() {
    await this.pending;
    await new Promise((resolve) => setImmediate(resolve));
  }

  stop() {
    this.child.stdin.end();
  }
}
