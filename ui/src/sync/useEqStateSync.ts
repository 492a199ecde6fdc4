// The equalizer state, on every change: stored, then sent to the engine (at most once
// per 50 ms, see applyConfig).

import { useEffect } from 'react';
import { applyConfig } from '../engine/applyConfig';
import type { EqState } from '../eq/model';
import { saveEqState } from '../store/eqStorage';

export function useEqStateSync(state: EqState): void {
  useEffect(() => {
    saveEqState(state);
    applyConfig(state);
  }, [state]);
}
