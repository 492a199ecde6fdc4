// The backend's repair reports: each shows its note for a while and asks for the
// engine's status again, as the repair may have changed it.

import { useCallback, useEffect, useState } from 'react';
import { listen } from '../bridge';
import { useRestartableTimer } from '../restartableTimer';
import { GUARD_NOTE_MS, repairOutcomeFrom, type RepairOutcome } from '../shell/GuardNote';

export interface RepairNote {
  repair: RepairOutcome | null;
  closeRepair(): void;
}

export function useRepairNote(refreshEngine: () => Promise<void>): RepairNote {
  const [repair, setRepair] = useState<RepairOutcome | null>(null);
  const repairTimer = useRestartableTimer();
  useEffect(
    () =>
      listen<unknown>('aurvik-repaired', (payload) => {
        setRepair(repairOutcomeFrom(payload));
        repairTimer.start(() => setRepair(null), GUARD_NOTE_MS);
        void refreshEngine();
      }),
    [refreshEngine, repairTimer],
  );
  const closeRepair = useCallback(() => setRepair(null), []);
  return { repair, closeRepair };
}
