// Guarded access to the web view's local storage: a read that fails counts as a
// missing entry, a write that fails is dropped. Storage problems never reach the page.

import { isInApp } from '../bridge';

export const STORAGE_PREFIX = 'aurvik-';

export const EQ_KEY = 'aurvik-v1';
export const MINE_KEY = 'aurvik-mine';
export const PREFS_KEY = 'aurvik-prefs';
export const LANG_KEY = 'aurvik-lang';
export const ONBOARDED_KEY = 'aurvik-onboarded';
export const CTIP_SEEN_KEY = 'aurvik-ctip-seen';
export const UPDATE_CHECKED_KEY = 'aurvik-update-checked';
export const UPDATE_CHECKED_V_KEY = 'aurvik-update-checked-v';
export const UPDATE_SNOOZE_KEY = 'aurvik-update-snooze';
export const DIAG_SNOOZE_KEY = 'aurvik-diag-snooze';
export const DIAG_NEVER_KEY = 'aurvik-diag-never';

export const STORAGE_KEYS: readonly string[] = [
  EQ_KEY,
  MINE_KEY,
  PREFS_KEY,
  LANG_KEY,
  ONBOARDED_KEY,
  CTIP_SEEN_KEY,
  UPDATE_CHECKED_KEY,
  UPDATE_CHECKED_V_KEY,
  UPDATE_SNOOZE_KEY,
  DIAG_SNOOZE_KEY,
  DIAG_NEVER_KEY,
];

/** The update check's own memory is per machine and does not travel with the backup. */
export const NOT_MIRRORED: ReadonlySet<string> = new Set([UPDATE_CHECKED_KEY, UPDATE_CHECKED_V_KEY]);

export function localStore(): Storage | undefined {
  try {
    return globalThis.localStorage ?? undefined;
  } catch {
    return undefined;
  }
}

export function readItem(key: string): string | null {
  try {
    return localStore()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** True only when the value is really there afterwards. */
export function writeItem(key: string, value: string): boolean {
  try {
    const s = localStore();
    if (!s) return false;
    s.setItem(key, value);
    return s.getItem(key) === value;
  } catch {
    return false;
  }
}

/** Parses a stored JSON entry; missing or malformed gives undefined. */
export function readJson(key: string): unknown {
  const raw = readItem(key);
  if (raw === null) return undefined;
  try {
    return JSON.parse(raw) as unknown;
  } catch {
    return undefined;
  }
}

/**
 * The storage's keys in the order it lists them, and whether the listing got through:
 * false when there is no storage or it failed partway (the keys then end there).
 */
export function listKeysChecked(): { keys: string[]; complete: boolean } {
  const keys: string[] = [];
  try {
    const s = localStore();
    if (!s) return { keys, complete: false };
    const n = s.length;
    for (let i = 0; i < n; i++) {
      const k = s.key(i);
      if (k !== null) keys.push(k);
    }
    return { keys, complete: true };
  } catch {
    return { keys, complete: false };
  }
}

/** The storage's keys in the order it lists them; a failure ends the list there. */
export function listKeys(): string[] {
  return listKeysChecked().keys;
}

export function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

/** Unreadable storage counts as done, so the guide never blocks a broken web view. */
export function isOnboarded(): boolean {
  try {
    const s = localStore();
    if (!s) return true;
    return s.getItem(ONBOARDED_KEY) === '1';
  } catch {
    return true;
  }
}

export function markOnboarded(): void {
  writeItem(ONBOARDED_KEY, '1');
}

export function isConsoleTipSeen(): boolean {
  if (!isInApp()) return true;
  try {
    const s = localStore();
    if (!s) return true;
    return s.getItem(CTIP_SEEN_KEY) === '1';
  } catch {
    return true;
  }
}

export function markConsoleTipSeen(): void {
  if (isInApp()) writeItem(CTIP_SEEN_KEY, '1');
}
