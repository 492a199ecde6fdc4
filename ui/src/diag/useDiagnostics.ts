// The diagnostics hook of the root component: the latest accepted report, the runs it
// asks for, the background results it listens to, and the silent fixes it starts.

import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke, isInApp, listen } from '../bridge';
import { isSilentFix } from './bannerLists';
import { diagResultFrom, type DiagResult } from './types';

export const DIAG_EVENT = 'aurvik-diag';

export interface Diagnostics {
  report: DiagResult | null;
  busy: boolean;
  run(force: boolean): void;
}

export function markFinding(id: string, what: 'fixed' | 'dismissed'): void {
  if (isInApp()) invoke('diag_mark', { id, what }).catch(() => {});
}

export function useDiagnostics(shown: boolean, stats: boolean, onFix: (fix: string) => Promise<unknown>): Diagnostics {
  const [report, setReport] = useState<DiagResult | null>(null);
  const [busy, setBusy] = useState(false);
  const autoFixed = useRef(new Set<string>());
  const lastRun = useRef(0);
  const latest = useRef({ stats, onFix });
  latest.current = { stats, onFix };

  const accept = useCallback((result: DiagResult, replace: boolean) => {
    for (const f of result.findings) {
      if (!isSilentFix(f.fix) || autoFixed.current.has(f.id)) continue;
      // once per code while the page lives, whether the fix works or not
      autoFixed.current.add(f.id);
      latest.current.onFix(f.fix!).then(
        () => markFinding(f.id, 'fixed'),
        () => {},
      );
    }
    // an empty answer to an early repeat (ms 0) does not wipe what is shown
    if (replace || result.ms > 0) setReport(result);
  }, []);

  const run = useCallback(
    (force: boolean) => {
      if (!isInApp()) return;
      const id = ++lastRun.current;
      setBusy(force);
      invoke('diag_run', { force, stats: latest.current.stats })
        .then(
          (reply) => {
            const r = diagResultFrom(reply);
            if (r) accept(r, force);
          },
          () => {},
        )
        .finally(() => {
          if (id === lastRun.current) setBusy(false);
        });
    },
    [accept],
  );

  useEffect(() => {
    if (!isInApp()) return;
    return listen<unknown>(DIAG_EVENT, (payload) => {
      const r = diagResultFrom(payload);
      if (r) accept(r, true);
    });
  }, [accept]);

  // showing the window (after the splash, after a sleep) and every change of the
  // statistics switch while shown ask for a run; the backend answers a repeat within
  // its own interval with an empty result
  useEffect(() => {
    if (shown) run(false);
  }, [shown, stats, run]);

  return { report, busy, run };
}
