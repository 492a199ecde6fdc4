// The backend's diagnostics records as the page reads them. Payloads come from
// another process: anything of the wrong shape is dropped here, never drawn.

import { isRecord } from '../store/storage';

export type FindingLevel = 'bad' | 'warn' | 'info';

export interface Finding {
  id: string;
  level: FindingLevel;
  fix: string | null;
  detail: string | null;
  shadow: boolean;
}

export interface DiagResult {
  findings: Finding[];
  checks: number;
  ms: number;
}

function level(v: unknown): FindingLevel | null {
  return v === 'bad' || v === 'warn' || v === 'info' ? v : null;
}

export function findingFrom(v: unknown): Finding | null {
  if (!isRecord(v) || typeof v.id !== 'string' || v.id === '') return null;
  const lv = level(v.level);
  if (!lv) return null;
  return {
    id: v.id,
    level: lv,
    fix: typeof v.fix === 'string' ? v.fix : null,
    detail: typeof v.detail === 'string' ? v.detail : null,
    shadow: v.shadow === true,
  };
}

function count(v: unknown): number {
  return typeof v === 'number' && Number.isFinite(v) && v >= 0 ? Math.floor(v) : 0;
}

/**
 * A result of diag_run or "aurvik-diag"; null when it is not one at all (then it is
 * ignored). Findings that are not findings are left out, the others kept in order.
 */
export function diagResultFrom(v: unknown): DiagResult | null {
  if (!isRecord(v) || !Array.isArray(v.findings)) return null;
  const findings: Finding[] = [];
  for (const f of v.findings) {
    const ok = findingFrom(f);
    if (ok) findings.push(ok);
  }
  return { findings, checks: count(v.checks), ms: count(v.ms) };
}

/** A problem: a finding the player should act on (not a note, not a check still watching). */
export function isProblem(f: Finding): boolean {
  return f.level !== 'info' && !f.shadow;
}
