// The statistics switch, handed to the backend on every change.

import { useEffect } from 'react';
import { invoke, isInApp } from '../bridge';

export function useStatsSync(stats: boolean): void {
  useEffect(() => {
    if (isInApp()) invoke('diag_stats', { on: stats }).catch(() => {});
  }, [stats]);
}
