// The engine's status as the backend reports it: asked once at start and again by
// whoever knows it may have changed (a set-up, a removal, a repair, the device picker).

import { useCallback, useEffect, useState } from 'react';
import { querySoundStatus, type EngineState } from '../engine/engineState';

export interface EngineStatus {
  /** null until the first answer. */
  engine: EngineState | null;
  refreshEngine(): Promise<void>;
}

export function useEngineStatus(): EngineStatus {
  const [engine, setEngine] = useState<EngineState | null>(null);
  const refreshEngine = useCallback(async () => {
    setEngine(await querySoundStatus());
  }, []);
  useEffect(() => {
    void refreshEngine();
  }, [refreshEngine]);
  return { engine, refreshEngine };
}
