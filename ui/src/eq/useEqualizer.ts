// The root component's hold on the equalizer: state, undo history (memory only), the
// direct mark that lets the next curve change skip the glide, and the background pulse.

import { useCallback, useMemo, useRef, useState, type MutableRefObject } from 'react';
import type { EqState, PresetGains } from './model';
import * as ops from './operations';

export interface Equalizer {
  state: EqState;
  replaceState(next: EqState | ((s: EqState) => EqState)): void;
  pushUndo(): void;
  setGains(gains: readonly number[]): void;
  setBandGain(band: number, gain: number): void;
  pickPreset(id: string, gains: readonly number[], preamp?: number): void;
  undo(): void;
  /** Whether the undo history holds an entry, as of this render. */
  canUndo: boolean;
  /** Set for a change that must not glide (hand edits, wave frames); the glide clears it. */
  direct: MutableRefObject<boolean>;
  /** Raised by every preset pick; the animated background answers it with a pulse. */
  pulse: number;
  raisePulse(): void;
}

export function useEqualizer(initial: () => EqState, ownPresets: readonly PresetGains[]): Equalizer {
  const [state, setState] = useState<EqState>(initial);
  const [pulse, setPulse] = useState(0);
  // The history lives in a ref (it never needs a render of its own); its length is
  // mirrored into state so the undo button follows it.
  const [depth, setDepth] = useState(0);
  const stateRef = useRef(state);
  stateRef.current = state;
  const history = useRef<number[][]>([]);
  const direct = useRef(false);
  const own = useRef(ownPresets);
  own.current = ownPresets;

  const commit = useCallback((next: EqState) => {
    stateRef.current = next;
    setState(next);
  }, []);

  const replaceState = useCallback(
    (next: EqState | ((s: EqState) => EqState)) => commit(typeof next === 'function' ? next(stateRef.current) : next),
    [commit],
  );
  const pushUndo = useCallback(() => {
    history.current = ops.pushUndo(history.current, stateRef.current.gains);
    setDepth(history.current.length);
  }, []);
  const setGains = useCallback(
    (gains: readonly number[]) => commit(ops.setGains(stateRef.current, gains, own.current)),
    [commit],
  );
  const setBandGain = useCallback(
    (band: number, gain: number) => {
      const next = ops.setBandGain(stateRef.current, band, gain, own.current);
      // nothing to store, send or draw; and no direct mark left for a later change to skip its glide on
      if (next === stateRef.current) return;
      direct.current = true;
      commit(next);
    },
    [commit],
  );
  const raisePulse = useCallback(() => setPulse((n) => n + 1), []);
  const pickPreset = useCallback(
    (id: string, gains: readonly number[], preamp?: number) => {
      const r = ops.pickPreset(stateRef.current, history.current, id, gains, preamp);
      history.current = r.history;
      setDepth(r.history.length);
      raisePulse();
      commit(r.state);
    },
    [commit, raisePulse],
  );
  const undo = useCallback(() => {
    if (history.current.length === 0) return;
    const r = ops.undo(stateRef.current, history.current, own.current);
    history.current = r.history;
    setDepth(r.history.length);
    commit(r.state);
  }, [commit]);

  // the same object until something in it changes, so its users can skip a render
  return useMemo(
    () => ({
      state,
      replaceState,
      pushUndo,
      setGains,
      setBandGain,
      pickPreset,
      undo,
      canUndo: depth > 0,
      direct,
      pulse,
      raisePulse,
    }),
    [state, replaceState, pushUndo, setGains, setBandGain, pickPreset, undo, depth, pulse, raisePulse],
  );
}
