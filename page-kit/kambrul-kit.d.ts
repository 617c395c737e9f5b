// Types of the station's page kit (kambrul-kit.js).

/** What the page runs in. Outside the player every field but `inside` is null. */
export interface PlayerInfo {
  inside: boolean;
  /** "windows" inside the player. */
  platform: string | null;
  /** The player's version, e.g. "1.0.2". */
  version: string | null;
  /** From the page's own host: a host beginning with "dev." is the development edition. */
  edition: 'production' | 'development' | null;
}

/** The device record the player gives the page. */
export interface DeviceRecord {
  app: string;
  /** Minutes since the computer started. */
  ligadoMin: number;
  /** Free and total space of the install folder's disk, when known. */
  livreMb?: number;
  totalMb?: number;
  loja: string;
  modelo: string;
  windows: string;
}

export type KambrulErrorCode = 'not-in-player' | 'refused';

/** An error the player gave (its own text, e.g. "assinatura inválida") or the kit's own. */
export class KambrulError extends Error {
  readonly code: KambrulErrorCode;
  constructor(message: string, code: KambrulErrorCode);
}

export function detectPlayer(): PlayerInfo;
export function deviceRecord(): Promise<DeviceRecord>;
/** Resolves once the caption shows the title. */
export function nowPlaying(title: unknown): Promise<void>;
/** Settles only when the player refuses: on success it restarts and loads the page afresh. */
export function restart(): Promise<void>;
/** Rejects with the player's reason when the update does not happen; a success never answers. */
export function update(url: string): Promise<void>;

/** A release manifest as the station publishes it (JSON). */
export interface ReleaseManifest {
  /** The build's version, e.g. "1.2.3". */
  version: string;
  /** The build's https address, or its file name beside the manifest. */
  url: string;
  /** Bytes. */
  size: number;
  /** Hexadecimal SHA-256 of the build. */
  sha256: string;
  /** ISO 8601 time with a zone, e.g. "2026-12-18T12:00:00Z". */
  published: string;
  /** How long the rollout takes to reach every player; 0: everyone at once. */
  rolloutDays: number;
  /** true stops the rollout where it is. */
  paused: boolean;
  edition?: 'production' | 'development';
}

/** A manifest once checked: the address absolute, the time in milliseconds. */
export interface CheckedManifest {
  version: string;
  url: string;
  size: number;
  sha256: string;
  published: number;
  rolloutDays: number;
  paused: boolean;
  edition: 'production' | 'development' | null;
}

export type ManifestCheck = { ok: true; manifest: CheckedManifest } | { ok: false; reason: string };

export type DecisionReason =
  | 'not-in-player'
  | 'player-version-unreadable'
  | 'other-edition'
  | 'up-to-date'
  | 'not-newer'
  | 'paused'
  | 'refused-before'
  | 'waiting-for-turn'
  | 'turn-has-come';

export type Decision =
  | { action: 'update'; reason: 'turn-has-come' }
  | { action: 'wait'; reason: 'waiting-for-turn'; at: number }
  | { action: 'none'; reason: Exclude<DecisionReason, 'waiting-for-turn' | 'turn-has-come'> };

export const ROLLOUT_GROUPS: number;
export const STORAGE_KEYS: { readonly group: string; readonly refused: string; readonly pending: string };

/** -1, 0 or 1; null when either is no version. */
export function compareVersions(a: string, b: string): -1 | 0 | 1 | null;
export function checkManifest(value: unknown, manifestUrl: string): ManifestCheck;
export function turnOf(manifest: CheckedManifest, group: number): number;
export function decide(input: {
  manifest: CheckedManifest;
  player: PlayerInfo;
  group: number;
  now: number;
  refusedVersion: string | null;
}): Decision;
export function isFinalRefusal(text: string): boolean;
export function rolloutGroup(storage?: Storage | null, random?: () => number): number;

/** What the rollout tells the page, for it to show. */
export type RolloutStatus =
  | { state: 'checking' }
  | { state: 'waiting'; version: string; at: number }
  | { state: 'updating'; version: string }
  | { state: 'updated'; from: string; version: string }
  | { state: 'refused'; reason: string; version: string }
  | { state: 'failed'; reason: string; version: string }
  | { state: 'invalid'; reason: string }
  | { state: 'none'; reason: string; version?: string };

export interface RolloutOptions {
  /** Where the station publishes the manifest (https). */
  manifestUrl: string;
  onStatus?: (status: RolloutStatus) => void;
  /** About how often to check again (default 6), with ±25% jitter. */
  checkEveryHours?: number;
  storage?: Storage | null;
  fetch?: (input: string, init: RequestInit) => Promise<Response>;
  now?: () => number;
  random?: () => number;
  setTimer?: (callback: () => void, ms: number) => unknown;
  clearTimer?: (id: unknown) => void;
  log?: Pick<Console, 'warn' | 'error'>;
}

export interface Rollout {
  /** This player's group, 0 to 99. Kept in the page's storage, never sent. */
  readonly group: number;
  readonly player: PlayerInfo;
  /** The first check's outcome. */
  readonly first: Promise<RolloutStatus | null>;
  /** Checks now (null when a check or an update is already under way). */
  check(): Promise<RolloutStatus | null>;
  stop(): void;
}

export function startRollout(options: RolloutOptions): Rollout;
