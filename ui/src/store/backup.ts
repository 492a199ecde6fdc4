// The mirror of the stored entries in the backend's backup.json, from which they come
// back when the web view's storage has been wiped.

import { invoke, isInApp } from '../bridge';
import { buildEngineConfig } from '../engine/engineConfig';
import type { EqState } from '../eq/model';
import { isRecord, listKeys, listKeysChecked, NOT_MIRRORED, readItem, STORAGE_PREFIX, writeItem } from './storage';
import { createRestartableTimer } from '../restartableTimer';

export const BACKUP_DELAY_MS = 3000;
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

export function createBackupScheduler(deps: BackupDeps = defaultDeps): (state: EqState) => void {
  const timer = createRestartableTimer();
  let latest: EqState | null = null;
  return (state: EqState) => {
    if (!deps.inApp()) return;
    latest = state;
    timer.start(() => {
      if (!latest) return;
      deps.invoke('backup_save', { state: collectBackupState(), config: buildEngineConfig(latest) }).catch(() => {});
    }, BACKUP_DELAY_MS);
  };
}

/** Sends the backup 3 s after the last call; the reply is not looked at. */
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
