// The mirror of the stored entries in the backend's backup.json, from which they come
// back when the web view's storage has been wiped.

import { invoke, isInApp } from '../bridge';
import { buildEngineConfig } from '../engine/engineConfig';
import type { EqState } from '../eq/model';
import { isRecord, listKeys, listKeysChecked, NOT_MIRRORED, readItem, STORAGE_PREFIX, writeItem } from './storage';
import { createRestartableTimer } from '../restartableTimer';

export const BACKUP_DELAY_MS = 3000;
export const BACKUP_RETRY_FIRST_MS = 5000;
export const BACKUP_RETRY_MAX_MS = 30_000;
/** Kept in the tab's session so that a storage that forgets on reload cannot loop. */
export const RESTORED_SESSION_KEY = 'aurvik-restored';

export function collectBackupState(): string {
  const out: Record<string, string> = {};
  for (const key of listKeys()) {
    if (!key.startsWith(STORAGE_PREFIX) || NOT_MIRRORED.has(key)) continue;
    out[key] = readItem(key) ?? '';
  }
  return JSON.stringify(out);
}

export interface BackupDeps {
  inApp(): boolean;
  invoke(cmd: string, args: object): Promise<unknown>;
}

const defaultDeps: BackupDeps = { inApp: isInApp, invoke };

/**
 * The wait before the next try after `failures` refused saves in a row: 5 s, doubling,
 * at most 30 s. A full data folder refuses every save until space returns, and the
 * page must neither give up (the change would be lost at the next start) nor hammer.
 */
export function backupRetryDelay(failures: number): number {
  return Math.min(BACKUP_RETRY_FIRST_MS * 2 ** Math.max(0, failures - 1), BACKUP_RETRY_MAX_MS);
}

export function createBackupScheduler(deps: BackupDeps = defaultDeps): (state: EqState) => void {
  const timer = createRestartableTimer();
  let latest: EqState | null = null;
  let failures = 0;
  let inFlight = false;
  // the timer fired while a save was still on its way
  let due = false;
  // a change while retrying: the retry's own timer (or the save in flight) carries it
  let unscheduled = false;

  const settle = (landed: boolean) => {
    inFlight = false;
    failures = landed ? 0 : failures + 1;
    if (!landed) timer.start(send, backupRetryDelay(failures));
    else if (due) timer.start(send, 0);
    else if (unscheduled) timer.start(send, BACKUP_DELAY_MS);
  };

  function send() {
    if (!latest) return;
    if (inFlight) {
      due = true;
      return;
    }
    inFlight = true;
    due = false;
    unscheduled = false;
    // Always the newest: the entries and the engine text as they stand now.
    let call: Promise<unknown>;
    try {
      call = deps.invoke('backup_save', { state: collectBackupState(), config: buildEngineConfig(latest) });
    } catch (e) {
      call = Promise.reject(e);
    }
    call.then(
      () => settle(true),
      () => settle(false),
    );
  }

  return (state: EqState) => {
    if (!deps.inApp()) return;
    latest = state;
    if (failures === 0) timer.start(send, BACKUP_DELAY_MS);
    else unscheduled = true;
  };
}

/**
 * Sends the backup 3 s after the last call; one that the backend refuses is sent again,
 * with what stands then, after a growing wait, until one lands.
 */
export const scheduleBackup = createBackupScheduler();

function session(): Storage | undefined {
  try {
    return globalThis.sessionStorage ?? undefined;
  } catch {
    return undefined;
  }
}

function restoredThisSession(): boolean {
  try {
    return session()?.getItem(RESTORED_SESSION_KEY) === '1';
  } catch {
    return false;
  }
}

function markRestored(): void {
  try {
    session()?.setItem(RESTORED_SESSION_KEY, '1');
  } catch {
    // without a session store only the counted writes guard the reload
  }
}

/**
 * Run once before the interface is drawn. True when entries were written back, in
 * which case the caller reloads the page; at most once per session, and only writes
 * that really landed count, so a storage that refuses writes never loops.
 */
export async function restoreFromBackup(deps: BackupDeps = defaultDeps): Promise<boolean> {
  try {
    if (!deps.inApp()) return false;
    // A storage that cannot even be listed could hold entries already: nothing is asked.
    const listed = listKeysChecked();
    if (!listed.complete || listed.keys.some((k) => k.startsWith(STORAGE_PREFIX))) return false;
    if (restoredThisSession()) return false;
    const reply = await deps.invoke('backup_load', {});
    if (typeof reply !== 'string' || reply === '') return false;
    const parsed: unknown = JSON.parse(reply);
    if (!isRecord(parsed)) return false;
    let written = 0;
    for (const [key, value] of Object.entries(parsed)) {
      if (!key.startsWith(STORAGE_PREFIX) || typeof value !== 'string') continue;
      if (writeItem(key, value)) written++;
    }
    if (written === 0) return false;
    markRestored();
    return true;
  } catch {
    return false;
  }
}
