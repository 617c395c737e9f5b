// The station's page kit: the player's interface as promises, feature
// detection that never throws outside the player, and updates rolled out in
// stages from a release manifest the station publishes beside the build.
// One ES module, no dependencies; its types are in kambrul-kit.d.ts.

const LOG_PREFIX = '[kambrul-kit]';

// The program's own limits for a build (smaller or larger downloads are
// refused after the download, so a manifest promising one is wrong).
const MINIMUM_BUILD_SIZE = 100000;
const MAXIMUM_BUILD_SIZE = 512 * 1024 * 1024;

const DAY_MS = 24 * 60 * 60 * 1000;
const HOUR_MS = 60 * 60 * 1000;
export const ROLLOUT_GROUPS = 100;
// The spread of one group's start: its slot of the rollout, at most this.
const TURN_JITTER_MS = 15 * 60 * 1000;

export const STORAGE_KEYS = Object.freeze({
  group: 'kambrul-kit.rollout-group',
  refused: 'kambrul-kit.refused-version',
  pending: 'kambrul-kit.pending-update',
});

/** An error the program gave (its own text) or the kit's own. */
export class KambrulError extends Error {
  constructor(message, code) {
    super(message);
    this.name = 'KambrulError';
    this.code = code;
  }
}

function host() {
  return globalThis;
}

function callSafely(fn) {
  try {
    return fn();
  } catch {
    return undefined;
  }
}

// The program's edition follows its player address: a host beginning with
// "dev." is the development edition.
function editionOf(hostname) {
  if (typeof hostname !== 'string' || hostname === '') return null;
  return hostname.toLowerCase().startsWith('dev.') ? 'development' : 'production';
}

/** What the page runs in; never throws, in any browser. */
export function detectPlayer() {
  const scope = host();
  const app = callSafely(() => scope.KAMBRULApp);
  const inside =
    app !== null &&
    typeof app === 'object' &&
    typeof app.version === 'function' &&
    typeof callSafely(() => scope.kbUpdate) === 'function';
  if (!inside) return { inside: false, platform: null, version: null, edition: null };
  const version = callSafely(() => app.version());
  const platform = callSafely(() => app.platform());
  return {
    inside: true,
    platform: typeof platform === 'string' ? platform : null,
    version: typeof version === 'string' ? version : null,
    edition: editionOf(callSafely(() => scope.location.hostname)),
  };
}

function requirePlayer() {
  if (!detectPlayer().inside) {
    return Promise.reject(new KambrulError('not running inside the player', 'not-in-player'));
  }
  return null;
}

// The host functions reject with a text, never an Error: passed on as one.
function asKambrulError(reason) {
  if (reason instanceof Error) return reason;
  return new KambrulError(String(reason), 'refused');
}

function callHost(name, args) {
  const outside = requirePlayer();
  if (outside) return outside;
  let call;
  try {
    call = host()[name](...args);
  } catch (error) {
    return Promise.reject(asKambrulError(error));
  }
  return Promise.resolve(call).catch((reason) => {
    throw asKambrulError(reason);
  });
}

/** The device record, parsed. */
export function deviceRecord() {
  const outside = requirePlayer();
  if (outside) return outside;
  try {
    return Promise.resolve(JSON.parse(host().KAMBRULApp.info()));
  } catch (error) {
    return Promise.reject(asKambrulError(error));
  }
}

/** Shows the title in the window's caption and the media session. */
export function nowPlaying(title) {
  return callHost('kbTitle', [title === undefined || title === null ? '' : String(title)]).then(() => undefined);
}

/** Restarts the program: settles only when the program refuses. */
export function restart() {
  return callHost('kbRestart', []).then(() => undefined);
}

/** Asks for the build at `url`; a success never answers (the program
 * restarts into it), a refusal rejects with the program's text. */
export function update(url) {
  return callHost('kbUpdate', [String(url)]).then((reason) => {
    if (typeof reason === 'string' && reason !== '') throw new KambrulError(reason, 'refused');
  });
}

// --- versions and the manifest -------------------------------------------

const VERSION_PATTERN = /^\d{1,5}(\.\d{1,5}){0,3}$/;

function versionParts(text) {
  if (typeof text !== 'string' || !VERSION_PATTERN.test(text)) return null;
  const parts = text.split('.').map(Number);
  if (parts.some((part) => part > 65535)) return null;  // a Windows version field
  while (parts.length < 4) parts.push(0);
  return parts;
}

/** -1, 0 or 1; null when either is no version (digits and dots, at most four parts). */
export function compareVersions(a, b) {
  const left = versionParts(a);
  const right = versionParts(b);
  if (!left || !right) return null;
  for (let i = 0; i < 4; i++) {
    if (left[i] !== right[i]) return left[i] < right[i] ? -1 : 1;
  }
  return 0;
}

const TIME_PATTERN = /^\d{4}-\d\d-\d\dT\d\d:\d\d(:\d\d(\.\d{1,9})?)?(Z|[+-]\d\d:\d\d)$/;

function isHttpsBuildAddress(href) {
  // The program's own rule: https, and a path ending in .exe.
  return href.startsWith('https://') && !href.includes('#') && href.split('?')[0].endsWith('.exe');
}

/** Checks a manifest's JSON value; `manifestUrl` resolves a relative build
 * address. Gives { ok: true, manifest } or { ok: false, reason }. */
export function checkManifest(value, manifestUrl) {
  const fail = (reason) => ({ ok: false, reason });
  let base;
  try {
    base = new URL(manifestUrl);
  } catch {
    return fail(`manifest address is not an address: ${manifestUrl}`);
  }
  if (base.protocol !== 'https:') return fail(`manifest is not served over https: ${base.href}`);
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return fail('manifest is not a JSON object');

  const { version, url, size, sha256, published, rolloutDays, paused, edition } = value;
  if (!versionParts(version)) return fail('"version" must be a version text such as "1.2.3"');
  if (typeof url !== 'string' || url === '') return fail('"url" must be the build\'s address');
  let address;
  try {
    address = new URL(url, base).href;
  } catch {
    return fail(`"url" is not an address: ${url}`);
  }
  if (!isHttpsBuildAddress(address)) return fail(`"url" must be an https address of an .exe file: ${address}`);
  if (!Number.isSafeInteger(size) || size < MINIMUM_BUILD_SIZE || size > MAXIMUM_BUILD_SIZE) {
    return fail(`"size" must be the build's size in bytes (${MINIMUM_BUILD_SIZE} to ${MAXIMUM_BUILD_SIZE})`);
  }
  if (typeof sha256 !== 'string' || !/^[0-9a-f]{64}$/i.test(sha256)) {
    return fail('"sha256" must be 64 hexadecimal digits');
  }
  const publishedAt = typeof published === 'string' && TIME_PATTERN.test(published) ? Date.parse(published) : NaN;
  if (!Number.isFinite(publishedAt)) return fail('"published" must be a time such as "2026-12-18T12:00:00Z"');
  if (typeof rolloutDays !== 'number' || !Number.isFinite(rolloutDays) || rolloutDays < 0 || rolloutDays > 365) {
    return fail('"rolloutDays" must be a number of days from 0 to 365');
  }
  if (typeof paused !== 'boolean') return fail('"paused" must be true or false');
  if (edition !== undefined && edition !== 'production' && edition !== 'development') {
    return fail('"edition" must be "production" or "development" when given');
  }
  return {
    ok: true,
    manifest: {
      version,
      url: address,
      size,
      sha256: sha256.toLowerCase(),
      published: publishedAt,
      rolloutDays,
      paused,
      edition: edition ?? null,
    },
  };
}

/** When the group's turn comes: publication time plus its share of the rollout. */
export function turnOf(manifest, group) {
  return manifest.published + (manifest.rolloutDays * DAY_MS * group) / ROLLOUT_GROUPS;
}

/** The rollout rule. Gives { action: 'update' } or 'wait' (with `at`) or
 * 'none', each with a `reason` code. */
export function decide({ manifest, player, group, now, refusedVersion }) {
  if (!player || !player.inside) return { action: 'none', reason: 'not-in-player' };
  const order = compareVersions(manifest.version, player.version);
  if (order === null) return { action: 'none', reason: 'player-version-unreadable' };
  if (manifest.edition && player.edition && manifest.edition !== player.edition) {
    return { action: 'none', reason: 'other-edition' };
  }
  if (order <= 0) return { action: 'none', reason: order === 0 ? 'up-to-date' : 'not-newer' };
  if (manifest.paused) return { action: 'none', reason: 'paused' };
  if (refusedVersion === manifest.version) return { action: 'none', reason: 'refused-before' };
  const at = turnOf(manifest, group);
  if (now < at) return { action: 'wait', reason: 'waiting-for-turn', at };
  return { action: 'update', reason: 'turn-has-come' };
}

// The program's refusals of the build itself: asking again for the same
// version gives the same answer. Everything else (a download that failed, a
// busy or recovering program) is tried again at a later check.
const FINAL_REFUSALS = [
  'endereço inválido',
  'arquivo grande demais',
  'arquivo inválido',
  'assinatura inválida',
  'edição diferente',
  'versão mais antiga que a instalada',
  'versão igual à instalada',
  'arquivo sem versão',
  'versão instalada ilegível',
];

/** Whether a refusal text from the program is final for that version. */
export function isFinalRefusal(text) {
  return FINAL_REFUSALS.includes(text);
}

// --- the rollout, running --------------------------------------------------

function readStorage(storage, key) {
  try {
    return storage ? storage.getItem(key) : null;
  } catch {
    return null;
  }
}

function writeStorage(storage, key, value) {
  try {
    if (!storage) return false;
    if (value === null) storage.removeItem(key);
    else storage.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

function defaultStorage() {
  return callSafely(() => host().localStorage) ?? null;
}

/** This player's rollout group (0 to 99), kept in the page's storage and
 * never sent anywhere. Without storage the last group: such a player
 * updates at the rollout's end rather than drawing anew on every load. */
export function rolloutGroup(storage = defaultStorage(), random = Math.random) {
  const kept = readStorage(storage, STORAGE_KEYS.group);
  if (kept !== null && /^\d{1,2}$/.test(kept)) return Number(kept);
  const drawn = Math.min(ROLLOUT_GROUPS - 1, Math.floor(random() * ROLLOUT_GROUPS));
  return writeStorage(storage, STORAGE_KEYS.group, String(drawn)) ? drawn : ROLLOUT_GROUPS - 1;
}

function retryAfterMs(response, now) {
  const header = response.headers && response.headers.get ? response.headers.get('Retry-After') : null;
  if (!header) return null;
  if (/^\d+$/.test(header.trim())) return Number(header.trim()) * 1000;
  const at = Date.parse(header);
  return Number.isFinite(at) ? Math.max(0, at - now) : null;
}

function parseJson(text) {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/** Checks the manifest at start and then a few times a day, with jitter,
 * and updates when this player's turn has come. */
export function startRollout(options) {
  const {
    manifestUrl,
    onStatus = () => {},
    checkEveryHours = 6,
    storage = defaultStorage(),
    fetch: fetchManifest = (...args) => host().fetch(...args),
    now = () => Date.now(),
    random = Math.random,
    setTimer = (fn, ms) => setTimeout(fn, ms),
    clearTimer = (id) => clearTimeout(id),
    log = console,
  } = options || {};

  // A manifest address relative to the page is the page's own origin's.
  const manifestAddress =
    callSafely(() => new URL(manifestUrl, callSafely(() => host().location.href)).href) ?? String(manifestUrl);

  let timer = null;
  let stopped = false;
  let busy = false;

  const report = (status) => {
    try {
      onStatus(status);
    } catch (error) {
      log.error(LOG_PREFIX, 'onStatus threw', error);
    }
    return status;
  };
  const changesNothing = (reason, detail) => {
    log.warn(LOG_PREFIX, `update manifest ignored, nothing changes: ${reason}`);
    return report({ state: 'invalid', reason, ...detail });
  };

  const schedule = (delayMs) => {
    if (stopped) return;
    if (timer !== null) clearTimer(timer);
    timer = setTimer(() => {
      timer = null;
      check();
    }, Math.max(0, delayMs));
  };
  const regularDelay = () => checkEveryHours * HOUR_MS * (0.75 + 0.5 * random());

  const player = detectPlayer();
  const group = rolloutGroup(storage, random);

  // After the restart into an update the kit asked for: its outcome.
  const pendingText = readStorage(storage, STORAGE_KEYS.pending);
  const pending = pendingText ? parseJson(pendingText) : null;
  let arrived = null;
  if (pending && player.inside) {
    writeStorage(storage, STORAGE_KEYS.pending, null);
    if (pending.version === player.version) arrived = { state: 'updated', from: pending.from, version: player.version };
  }

  async function fetchAndCheck() {
    // Not even asked for over anything but https: its answer could be anyone's.
    if (!manifestAddress.startsWith('https://')) {
      return { result: changesNothing(`manifest is not served over https: ${manifestAddress}`) };
    }
    let response;
    try {
      response = await fetchManifest(manifestAddress, { cache: 'no-store', credentials: 'omit' });
    } catch (error) {
      return { result: changesNothing(`manifest could not be fetched: ${error && error.message ? error.message : error}`) };
    }
    if (!response.ok) {
      const later = response.status === 429 || response.status === 503 ? retryAfterMs(response, now()) : null;
      return { result: changesNothing(`manifest answered HTTP ${response.status}`), later };
    }
    let text;
    try {
      text = await response.text();
    } catch (error) {
      return { result: changesNothing(`manifest could not be read: ${error && error.message ? error.message : error}`) };
    }
    const value = parseJson(text);
    if (value === undefined) return { result: changesNothing('manifest is not JSON') };
    const checked = checkManifest(value, manifestAddress);
    if (!checked.ok) return { result: changesNothing(checked.reason) };
    return { manifest: checked.manifest };
  }

  async function check() {
    if (stopped || busy) return null;
    busy = true;
    try {
      report({ state: 'checking' });
      if (!player.inside) return report({ state: 'none', reason: 'not-in-player' });
      const { manifest, result, later } = await fetchAndCheck();
      if (!manifest) {
        schedule(later ?? regularDelay());
        return result;
      }
      const decision = decide({
        manifest,
        player,
        group,
        now: now(),
        refusedVersion: readStorage(storage, STORAGE_KEYS.refused),
      });
      if (decision.action === 'wait') {
        const regular = regularDelay();
        const slot = (manifest.rolloutDays * DAY_MS) / ROLLOUT_GROUPS;
        const untilTurn = decision.at - now() + random() * Math.min(TURN_JITTER_MS, slot);
        schedule(Math.min(regular, untilTurn));
        return report({ state: 'waiting', version: manifest.version, at: decision.at });
      }
      if (decision.action === 'none') {
        schedule(regularDelay());
        return report({ state: 'none', reason: decision.reason, version: manifest.version });
      }
      report({ state: 'updating', version: manifest.version });
      writeStorage(storage, STORAGE_KEYS.pending, JSON.stringify({ version: manifest.version, from: player.version }));
      try {
        await update(manifest.url);
        writeStorage(storage, STORAGE_KEYS.pending, null);
        schedule(regularDelay());
        return report({ state: 'none', reason: 'no-answer', version: manifest.version });
      } catch (error) {
        writeStorage(storage, STORAGE_KEYS.pending, null);
        const reason = error && error.message ? error.message : String(error);
        const final = isFinalRefusal(reason);
        if (final) writeStorage(storage, STORAGE_KEYS.refused, manifest.version);
        log.warn(LOG_PREFIX, `update to ${manifest.version} refused by the player: ${reason}`);
        schedule(regularDelay());
        return report({ state: final ? 'refused' : 'failed', reason, version: manifest.version });
      }
    } finally {
      busy = false;
    }
  }

  const first = Promise.resolve().then(() => {
    if (arrived) report(arrived);
    return check();
  });

  return {
    group,
    player,
    first,
    check,
    stop() {
      stopped = true;
      if (timer !== null) clearTimer(timer);
      timer = null;
    },
  };
}
