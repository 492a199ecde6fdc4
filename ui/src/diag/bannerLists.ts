// The banner's memory in local storage: codes snoozed until a time, and codes never
// shown again. Unreadable or malformed entries count as empty; entries are never pruned.

import { DIAG_NEVER_KEY, DIAG_SNOOZE_KEY, isRecord, readJson, writeItem } from '../store/storage';
import type { Finding } from './types';
import { isProblem } from './types';

export const CLOSE_SNOOZE_MS = 604_800_000;
export const FIXED_SNOOZE_MS = 600_000;

export type SnoozeMap = Record<string, number>;

/** Only code-to-time pairs survive a read; a stored value of another shape is an empty map. */
export function readSnoozeMap(): SnoozeMap {
  const v = readJson(DIAG_SNOOZE_KEY);
  const out: SnoozeMap = {};
  if (!isRecord(v)) return out;
  for (const [code, t] of Object.entries(v)) if (typeof t === 'number' && Number.isFinite(t)) out[code] = t;
  return out;
}

export function readNeverList(): string[] {
  const v = readJson(DIAG_NEVER_KEY);
  return Array.isArray(v) ? v.filter((c): c is string => typeof c === 'string') : [];
}

/** Writing ignores every failure (a storage that refuses it simply forgets). */
function writeJson(key: string, value: unknown): void {
  try {
    writeItem(key, JSON.stringify(value));
  } catch {
    // nothing to do: the banner then shows the finding again
  }
}

export function snoozeCode(code: string, until: number): void {
  const map = readSnoozeMap();
  map[code] = until;
  writeJson(DIAG_SNOOZE_KEY, map);
}

export function neverShow(code: string): void {
  const list = readNeverList();
  if (!list.includes(code)) list.push(code);
  writeJson(DIAG_NEVER_KEY, list);
}

const SILENT_FIXES = new Set(['reapply', 'autostart']);

export function isSilentFix(fix: string | null): boolean {
  return fix !== null && SILENT_FIXES.has(fix);
}

/** The findings the banner may show, "bad" first, otherwise in the report's order. */
export function bannerFindings(
  findings: readonly Finding[],
  snooze: SnoozeMap,
  never: readonly string[],
  now: number,
): Finding[] {
  const eligible = findings.filter((f) => {
    if (!isProblem(f) || isSilentFix(f.fix) || never.includes(f.id)) return false;
    const until = Object.prototype.hasOwnProperty.call(snooze, f.id) ? snooze[f.id] : undefined;
    return until === undefined || now >= until;
  });
  return [...eligible.filter((f) => f.level === 'bad'), ...eligible.filter((f) => f.level !== 'bad')];
}
