// State operations on the one EqState and its undo history. Each replaces the whole
// record (a band edit that would change nothing keeps the one it got); the undo
// history holds gain lists, newest last.

import { derivePresetId, roundGain, UNDO_DEPTH, type EqState, type PresetGains } from './model';

export type UndoHistory = readonly (readonly number[])[];

export function pushUndo(history: UndoHistory, gains: readonly number[]): number[][] {
  const next = [...history.map((g) => [...g]), [...gains]];
  return next.slice(-UNDO_DEPTH);
}

/** A change of the curve by hand switches the sound on and drops a preset preamp. */
export function setGains(state: EqState, gains: readonly number[], own: readonly PresetGains[] = []): EqState {
  const { preamp: _dropped, ...rest } = state;
  return { ...rest, gains: [...gains], preset: derivePresetId(gains, own), on: true };
}

/**
 * The same record when nothing would change: a drag moves in pixels, the gain in half
 * decibels, so most pointer moves round to the gain the band already has.
 */
export function setBandGain(state: EqState, band: number, gain: number, own: readonly PresetGains[] = []): EqState {
  const gains = state.gains.map((g, i) => (i === band ? roundGain(gain) : g));
  const next = setGains(state, gains, own);
  const same =
    state.on && !('preamp' in state) && next.preset === state.preset && gains.every((g, i) => g === state.gains[i]);
  return same ? state : next;
}

export interface Picked {
  state: EqState;
  history: number[][];
}

export function pickPreset(
  state: EqState,
  history: UndoHistory,
  id: string,
  gains: readonly number[],
  preamp?: number,
): Picked {
  const nextHistory = pushUndo(history, state.gains);
  const { preamp: _old, ...rest } = state;
  const next: EqState = { ...rest, preset: id, gains: [...gains], on: true };
  if (preamp !== undefined) next.preamp = preamp;
  return { state: next, history: nextHistory };
}

/** Undo leaves `on` as it is; with an empty history nothing changes. */
export function undo(state: EqState, history: UndoHistory, own: readonly PresetGains[] = []): Picked {
  const last = history[history.length - 1];
  if (!last) return { state, history: history.map((g) => [...g]) };
  const { preamp: _dropped, ...rest } = state;
  return {
    state: { ...rest, gains: [...last], preset: derivePresetId(last, own) },
    history: history.slice(0, -1).map((g) => [...g]),
  };
}
