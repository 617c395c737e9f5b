// The page kit in node: the rollout rule and the manifest's checks as
// tables, and the rollout running against a fake player, clock and server.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import * as kit from '../../page-kit/kambrul-kit.js';
import {
  checkManifest,
  compareVersions,
  decide,
  detectPlayer,
  deviceRecord,
  isFinalRefusal,
  nowPlaying,
  rolloutGroup,
  startRollout,
  STORAGE_KEYS,
  update,
} from '../../page-kit/kambrul-kit.js';

const MANIFEST_URL = 'https://cdn.radio.test/releases/manifest.json';
const SHA = 'ab'.repeat(32);
const DAY = 86400000;
const PUBLISHED = Date.parse('2026-12-01T00:00:00Z');

function manifest(fields = {}) {
  return {
    version: '1.2.3',
    url: 'RadioKAMBRUL-1.2.3.exe',
    size: 2000000,
    sha256: SHA,
    published: '2026-12-01T00:00:00Z',
    rolloutDays: 10,
    paused: false,
    ...fields,
  };
}

function without(name) {
  const value = manifest();
  delete value[name];
  return value;
}

test('the manifest checks: what is accepted and why the rest changes nothing', () => {
  const cases = [
    // [what, value, manifest address, reason pattern or null]
    ['a whole manifest', manifest(), MANIFEST_URL, null],
    ['an absolute https address', manifest({ url: 'https://other.test/b/x.exe?v=2' }), MANIFEST_URL, null],
    ['rollout of zero days', manifest({ rolloutDays: 0 }), MANIFEST_URL, null],
    ['an edition', manifest({ edition: 'development' }), MANIFEST_URL, null],
    ['a time with an offset', manifest({ published: '2026-12-01T00:00:00.5-03:00' }), MANIFEST_URL, null],
    ['manifest over http', manifest(), 'http://cdn.radio.test/manifest.json', /not served over https/],
    ['manifest address no address', manifest(), 'manifest.json', /not an address/],
    ['not an object', [manifest()], MANIFEST_URL, /not a JSON object/],
    ['null', null, MANIFEST_URL, /not a JSON object/],
    ['no version', without('version'), MANIFEST_URL, /"version"/],
    ['version with a letter', manifest({ version: '1.2.3b' }), MANIFEST_URL, /"version"/],
    ['version of five parts', manifest({ version: '1.2.3.4.5' }), MANIFEST_URL, /"version"/],
    ['version part over 65535', manifest({ version: '1.65536' }), MANIFEST_URL, /"version"/],
    ['version as a number', manifest({ version: 1.2 }), MANIFEST_URL, /"version"/],
    ['no url', without('url'), MANIFEST_URL, /"url"/],
    ['build over http', manifest({ url: 'http://cdn.radio.test/x.exe' }), MANIFEST_URL, /https address of an \.exe/],
    ['build by another scheme', manifest({ url: 'ftp://cdn.radio.test/x.exe' }), MANIFEST_URL, /https/],
    ['protocol-relative, from an https manifest', manifest({ url: '//x.test/a.exe' }), 'https://cdn.radio.test/m.json', null],
    ['no .exe', manifest({ url: 'RadioKAMBRUL.zip' }), MANIFEST_URL, /\.exe/],
    ['.exe only in the query', manifest({ url: 'https://a.test/get?f=x.exe' }), MANIFEST_URL, /\.exe/],
    ['a fragment', manifest({ url: 'x.exe#frag' }), MANIFEST_URL, /\.exe/],
    ['no size', without('size'), MANIFEST_URL, /"size"/],
    ['size as text', manifest({ size: '2000000' }), MANIFEST_URL, /"size"/],
    ['size under the minimum', manifest({ size: 99999 }), MANIFEST_URL, /"size"/],
    ['size over 512 MiB', manifest({ size: 512 * 1024 * 1024 + 1 }), MANIFEST_URL, /"size"/],
    ['size with a fraction', manifest({ size: 2000000.5 }), MANIFEST_URL, /"size"/],
    ['short sha256', manifest({ sha256: SHA.slice(1) }), MANIFEST_URL, /"sha256"/],
    ['sha256 not hex', manifest({ sha256: 'g'.repeat(64) }), MANIFEST_URL, /"sha256"/],
    ['no published', without('published'), MANIFEST_URL, /"published"/],
    ['published without a zone', manifest({ published: '2026-12-01T00:00:00' }), MANIFEST_URL, /"published"/],
    ['published a date only', manifest({ published: '2026-12-01' }), MANIFEST_URL, /"published"/],
    ['published impossible', manifest({ published: '2026-13-45T00:00:00Z' }), MANIFEST_URL, /"published"/],
    ['published as a number', manifest({ published: PUBLISHED }), MANIFEST_URL, /"published"/],
    ['no rolloutDays', without('rolloutDays'), MANIFEST_URL, /"rolloutDays"/],
    ['negative rolloutDays', manifest({ rolloutDays: -1 }), MANIFEST_URL, /"rolloutDays"/],
    ['rolloutDays as text', manifest({ rolloutDays: '7' }), MANIFEST_URL, /"rolloutDays"/],
    ['rolloutDays over a year', manifest({ rolloutDays: 366 }), MANIFEST_URL, /"rolloutDays"/],
    ['no paused', without('paused'), MANIFEST_URL, /"paused"/],
    ['paused as text', manifest({ paused: 'false' }), MANIFEST_URL, /"paused"/],
    ['unknown edition', manifest({ edition: 'beta' }), MANIFEST_URL, /"edition"/],
  ];
  for (const [what, value, address, reason] of cases) {
    const checked = checkManifest(value, address);
    if (reason === null) assert.equal(checked.ok, true, `${what}: ${checked.reason}`);
    else {
      assert.equal(checked.ok, false, what);
      assert.match(checked.reason, reason, what);
    }
  }
  const { manifest: checked } = checkManifest(manifest({ sha256: SHA.toUpperCase() }), MANIFEST_URL);
  assert.equal(checked.url, 'https://cdn.radio.test/releases/RadioKAMBRUL-1.2.3.exe');
  assert.equal(checked.published, PUBLISHED);
  assert.equal(checked.sha256, SHA);
});

test('versions compare by number, part by part', () => {
  const cases = [
    ['1.0.2', '1.0.2', 0],
    ['1.0.2', '1.0.2.0', 0],
    ['1.0.10', '1.0.9', 1],
    ['1.2', '1.10', -1],
    ['2', '1.99.99.99', 1],
    ['0.0.1', '0.0.2', -1],
    ['1.0.2-beta', '1.0.2', null],
    ['', '1.0.2', null],
    ['1.0.2', undefined, null],
  ];
  for (const [a, b, expected] of cases) assert.equal(compareVersions(a, b), expected, `${a} vs ${b}`);
});

const INSIDE = { inside: true, platform: 'windows', version: '1.0.2', edition: 'production' };

test('the rollout rule: group, time, version, pause, edition, an earlier refusal', () => {
  const { manifest: ten } = checkManifest(manifest(), MANIFEST_URL);
  const at = (days) => PUBLISHED + days * DAY;
  const cases = [
    // [what, manifest changes, player, group, now, refused version, action, reason]
    ['group 0 at publication', {}, INSIDE, 0, at(0), null, 'update', 'turn-has-come'],
    ['before publication', {}, INSIDE, 0, at(-0.1), null, 'wait', 'waiting-for-turn'],
    ['group 50 half-way', {}, INSIDE, 50, at(5), null, 'update', 'turn-has-come'],
    ['group 50 just before', {}, INSIDE, 50, at(5) - 1, null, 'wait', 'waiting-for-turn'],
    ['group 99 near the end', {}, INSIDE, 99, at(9.9), null, 'update', 'turn-has-come'],
    ['group 99 a day early', {}, INSIDE, 99, at(8.9), null, 'wait', 'waiting-for-turn'],
    ['everyone at once', { rolloutDays: 0 }, INSIDE, 99, at(0), null, 'update', 'turn-has-come'],
    ['long after the end', {}, INSIDE, 99, at(400), null, 'update', 'turn-has-come'],
    ['paused after the turn', { paused: true }, INSIDE, 0, at(20), null, 'none', 'paused'],
    ['same version', { version: '1.0.2' }, INSIDE, 0, at(20), null, 'none', 'up-to-date'],
    ['same version, more parts', { version: '1.0.2.0' }, INSIDE, 0, at(20), null, 'none', 'up-to-date'],
    ['older version', { version: '1.0.1' }, INSIDE, 0, at(20), null, 'none', 'not-newer'],
    ['older, paused', { version: '0.9', paused: true }, INSIDE, 0, at(20), null, 'none', 'not-newer'],
    ['refused before', {}, INSIDE, 0, at(20), '1.2.3', 'none', 'refused-before'],
    ['an older version refused', {}, INSIDE, 0, at(20), '1.2.2', 'update', 'turn-has-come'],
    ['other edition', { edition: 'development' }, INSIDE, 0, at(20), null, 'none', 'other-edition'],
    ['same edition', { edition: 'production' }, INSIDE, 0, at(20), null, 'update', 'turn-has-come'],
    ['outside the player', {}, { inside: false }, 0, at(20), null, 'none', 'not-in-player'],
    ['player version unreadable', {}, { ...INSIDE, version: 'x' }, 0, at(20), null, 'none',
      'player-version-unreadable'],
  ];
  for (const [what, changes, player, group, now, refusedVersion, action, reason] of cases) {
    const decision = decide({ manifest: { ...ten, ...changes }, player, group, now, refusedVersion });
    assert.equal(decision.action, action, what);
    assert.equal(decision.reason, reason, what);
  }
  assert.equal(decide({ manifest: ten, player: INSIDE, group: 30, now: at(0), refusedVersion: null }).at, at(3));
});

test('refusals of the build are final for its version; failures of the way are tried again', () => {
  const final = ['assinatura inválida', 'edição diferente', 'versão mais antiga que a instalada',
    'versão igual à instalada', 'arquivo inválido', 'arquivo sem versão', 'arquivo grande demais',
    'endereço inválido'];
  const again = ['download 503', 'arquivo incompleto', 'uma atualização já está em andamento',
    'reinícios demais em pouco tempo; tente mais tarde', 'Get "https://a.test/x.exe": tempo esgotado',
    'erro ao gravar: disco cheio'];
  for (const text of final) assert.equal(isFinalRefusal(text), true, text);
  for (const text of again) assert.equal(isFinalRefusal(text), false, text);
});

class MemoryStorage {
  constructor(entries = {}) {
    this.map = new Map(Object.entries(entries));
  }
  getItem(key) {
    return this.map.has(key) ? this.map.get(key) : null;
  }
  setItem(key, value) {
    this.map.set(key, String(value));
  }
  removeItem(key) {
    this.map.delete(key);
  }
}

test('the rollout group is drawn once, kept, and the last one without storage', () => {
  const storage = new MemoryStorage();
  assert.equal(rolloutGroup(storage, () => 0.425), 42);
  assert.equal(rolloutGroup(storage, () => 0.9), 42);
  assert.equal(rolloutGroup(new MemoryStorage({ [STORAGE_KEYS.group]: 'junk' }), () => 0.07), 7);
  assert.equal(rolloutGroup(new MemoryStorage({ [STORAGE_KEYS.group]: '100' }), () => 0.999999), 99);
  const broken = { getItem() { throw new Error('denied'); }, setItem() { throw new Error('denied'); } };
  assert.equal(rolloutGroup(broken, () => 0), 99);
  assert.equal(rolloutGroup(null, () => 0), 99);
});

// A fake player in globalThis, as the program's start-up script makes it.
function installPlayer({ version = '1.0.2', updateAnswer = () => new Promise(() => {}), hostname = 'www.radio.test' } = {}) {
  const calls = [];
  globalThis.KAMBRULApp = {
    platform: () => 'windows',
    version: () => version,
    info: () => JSON.stringify({ app: version, ligadoMin: 3, loja: 'direto', modelo: 'PC', windows: '10' }),
  };
  globalThis.kbUpdate = (...args) => {
    calls.push(['kbUpdate', ...args]);
    return updateAnswer(...args);
  };
  globalThis.kbTitle = (...args) => {
    calls.push(['kbTitle', ...args]);
    return typeof args[0] === 'string' ? Promise.resolve(null) : Promise.reject('argumento 1 inválido');
  };
  globalThis.location = { hostname };
  return calls;
}

function removePlayer() {
  for (const name of ['KAMBRULApp', 'kbUpdate', 'kbTitle', 'location']) delete globalThis[name];
}

test('outside the player: detection does not throw and the calls reject', async () => {
  removePlayer();
  assert.deepEqual(detectPlayer(), { inside: false, platform: null, version: null, edition: null });
  Object.defineProperty(globalThis, 'KAMBRULApp', { get() { throw new Error('blocked'); }, configurable: true });
  assert.equal(detectPlayer().inside, false);
  delete globalThis.KAMBRULApp;
  await assert.rejects(update('https://a.test/x.exe'), { name: 'KambrulError', code: 'not-in-player' });
  await assert.rejects(deviceRecord(), { code: 'not-in-player' });
});

test('inside the player: version, edition, record, and the program\'s texts as errors', async (t) => {
  t.after(removePlayer);
  installPlayer({ hostname: 'dev.radio.test', updateAnswer: () => Promise.resolve('assinatura inválida') });
  assert.deepEqual(detectPlayer(), { inside: true, platform: 'windows', version: '1.0.2', edition: 'development' });
  assert.equal((await deviceRecord()).loja, 'direto');
  await nowPlaying('Samba');
  await assert.rejects(update('https://a.test/x.exe'), { message: 'assinatura inválida', code: 'refused' });
  globalThis.kbTitle = () => Promise.reject('function arguments mismatch');
  await assert.rejects(nowPlaying('x'), { message: 'function arguments mismatch', code: 'refused' });
});

// The rollout with a fake server, clock and timers.
function rollout({ body, status = 200, headers = {}, storage = new MemoryStorage(), now, random = () => 0.5,
  manifestUrl = MANIFEST_URL }) {
  const fetches = [];
  const timers = [];
  const statuses = [];
  const warnings = [];
  const clock = { now };
  const handle = startRollout({
    manifestUrl,
    onStatus: (s) => statuses.push(s),
    storage,
    fetch: async (url, init) => {
      fetches.push([url, init]);
      const text = typeof body === 'function' ? body() : body;
      if (text instanceof Error) throw text;
      return {
        ok: status >= 200 && status < 300,
        status,
        headers: { get: (name) => headers[name] ?? null },
        text: async () => text,
      };
    },
    now: () => clock.now,
    random,
    setTimer: (fn, ms) => timers.push({ fn, ms }) - 1,
    clearTimer: (id) => { timers[id].cleared = true; },
    log: { warn: (...args) => warnings.push(args.join(' ')), error: (...args) => warnings.push(args.join(' ')) },
  });
  const pendingTimer = () => timers.filter((t) => !t.cleared).at(-1);
  const fire = async () => {
    const timer = pendingTimer();
    timer.cleared = true;
    clock.now += timer.ms;
    timer.fn();
    await new Promise((resolve) => setImmediate(resolve));
  };
  return { handle, fetches, timers, statuses, warnings, clock, pendingTimer, fire, storage };
}

test('a missing, malformed or non-https manifest changes nothing and says why', async (t) => {
  t.after(removePlayer);
  const cases = [
    ['missing', { status: 404, body: 'not here' }, /HTTP 404/],
    ['not JSON', { body: '{"version": ' }, /not JSON/],
    ['build over http', { body: JSON.stringify(manifest({ url: 'http://cdn.radio.test/x.exe' })) }, /https/],
    ['network failure', { body: () => new Error('connection refused') }, /connection refused/],
    ['manifest over http', { body: JSON.stringify(manifest()), manifestUrl: 'http://cdn.radio.test/m.json' },
      /not served over https/],
  ];
  for (const [what, server, reason] of cases) {
    const calls = installPlayer();
    const run = rollout({ ...server, now: PUBLISHED + 100 * DAY });
    const status = await run.handle.first;
    assert.equal(status.state, 'invalid', what);
    assert.match(status.reason, reason, what);
    assert.match(run.warnings.join('\n'), reason, what);
    assert.deepEqual(calls, [], what);
    if (server.manifestUrl) assert.deepEqual(run.fetches, [], 'nothing asked over http');
    // and it looks again later, a few hours on
    assert.ok(run.pendingTimer().ms >= 4.5 * 3600000 && run.pendingTimer().ms <= 7.5 * 3600000, what);
    run.handle.stop();
  }
});

test('the manifest is fetched plainly: the group goes nowhere', async (t) => {
  t.after(removePlayer);
  const calls = installPlayer();
  const storage = new MemoryStorage({ [STORAGE_KEYS.group]: '37' });
  const run = rollout({ body: JSON.stringify(manifest()), storage, now: PUBLISHED + 100 * DAY });
  await new Promise((resolve) => setImmediate(resolve));  // the update itself never answers
  assert.deepEqual(run.fetches, [[MANIFEST_URL, { cache: 'no-store', credentials: 'omit' }]]);
  assert.deepEqual(calls, [['kbUpdate', 'https://cdn.radio.test/releases/RadioKAMBRUL-1.2.3.exe']]);
  assert.equal(run.handle.group, 37);
});

test('a manifest address relative to the page is fetched from the page\'s origin', async (t) => {
  t.after(removePlayer);
  installPlayer();
  globalThis.location = { hostname: 'www.radio.test', href: 'https://www.radio.test/player' };
  const run = rollout({ body: JSON.stringify(manifest({ version: '1.0.2' })), now: PUBLISHED,
    manifestUrl: '/atualizacoes/manifest.json' });
  assert.equal((await run.handle.first).reason, 'up-to-date');
  assert.equal(run.fetches[0][0], 'https://www.radio.test/atualizacoes/manifest.json');
  run.handle.stop();
});

test('a player waits for its group\'s turn, then updates; and says so after the restart', async (t) => {
  t.after(removePlayer);
  const calls = installPlayer();
  const storage = new MemoryStorage({ [STORAGE_KEYS.group]: '50' });
  // Published now, over two days: group 50's turn is one day on.
  const run = rollout({ body: JSON.stringify(manifest({ rolloutDays: 2, published: new Date(PUBLISHED).toISOString() })),
    storage, now: PUBLISHED, random: () => 0.5 });
  assert.deepEqual(await run.handle.first, { state: 'waiting', version: '1.2.3', at: PUBLISHED + DAY });
  assert.deepEqual(calls, []);
  // Regular checks, a few hours apart with jitter, until the turn.
  let checks = 1;
  while (calls.length === 0 && checks < 20) {
    await run.fire();
    checks++;
  }
  assert.deepEqual(calls.map((c) => c[0]), ['kbUpdate']);
  assert.ok(run.clock.now >= PUBLISHED + DAY, 'not before its turn');
  assert.ok(run.clock.now <= PUBLISHED + DAY + 15 * 60000, 'soon after its turn');
  assert.equal(run.statuses.at(-1).state, 'updating');
  assert.deepEqual(JSON.parse(storage.getItem(STORAGE_KEYS.pending)), { version: '1.2.3', from: '1.0.2' });

  // The program restarted into 1.2.3: the next page learns it once.
  installPlayer({ version: '1.2.3' });
  const after = rollout({ body: JSON.stringify(manifest()), storage, now: PUBLISHED + 2 * DAY });
  await after.handle.first;
  assert.deepEqual(after.statuses[0], { state: 'updated', from: '1.0.2', version: '1.2.3' });
  assert.equal(after.statuses.at(-1).reason, 'up-to-date');
  assert.equal(storage.getItem(STORAGE_KEYS.pending), null);
});

test('a refusal of the build is not asked again; a failed download is, at a later check', async (t) => {
  t.after(removePlayer);
  for (const [answer, final] of [['assinatura inválida', true], ['download 503', false]]) {
    const calls = installPlayer({ updateAnswer: () => Promise.resolve(answer) });
    const storage = new MemoryStorage({ [STORAGE_KEYS.group]: '0' });
    const run = rollout({ body: JSON.stringify(manifest()), storage, now: PUBLISHED + 100 * DAY });
    const status = await run.handle.first;
    assert.deepEqual(status, { state: final ? 'refused' : 'failed', reason: answer, version: '1.2.3' });
    await run.fire();
    assert.equal(calls.length, final ? 1 : 2, answer);
    if (final) assert.equal(run.statuses.at(-1).reason, 'refused-before');
    run.handle.stop();
  }
});

test('paused and not newer: nothing asked, however long it runs', async (t) => {
  t.after(removePlayer);
  for (const changes of [{ paused: true }, { version: '1.0.2' }, { version: '1.0.1' }]) {
    const calls = installPlayer();
    const run = rollout({ body: JSON.stringify(manifest(changes)), now: PUBLISHED + 100 * DAY });
    await run.handle.first;
    for (let i = 0; i < 10; i++) await run.fire();
    assert.deepEqual(calls, [], JSON.stringify(changes));
    assert.equal(run.fetches.length, 11);
    run.handle.stop();
  }
});

test('a server that says "retry later" is asked again after the time it gives', async (t) => {
  t.after(removePlayer);
  installPlayer();
  const run = rollout({ status: 503, headers: { 'Retry-After': '7200' }, body: '', now: PUBLISHED });
  await run.handle.first;
  assert.equal(run.pendingTimer().ms, 7200000);
});

test('a check while an update downloads asks nothing more', async (t) => {
  t.after(removePlayer);
  const calls = installPlayer();
  const run = rollout({ body: JSON.stringify(manifest()), now: PUBLISHED + 100 * DAY });
  const first = run.handle.first;
  await new Promise((resolve) => setImmediate(resolve));
  assert.equal(await run.handle.check(), null);
  assert.equal(calls.length, 1);
  run.handle.stop();
  void first;
});

test('the declarations name exactly what the module exports', () => {
  const declarations = readFileSync(new URL('../../page-kit/kambrul-kit.d.ts', import.meta.url), 'utf8');
  const declared = [...declarations.matchAll(/^export (?:function|class|const) (\w+)/gm)].map((m) => m[1]);
  assert.deepEqual([...new Set(declared)].sort(), Object.keys(kit).sort());
});
