// The equalizer state in local storage. Whatever shape was stored, loading gives a
// usable state: a wrong shape loads as the default, wrong members as their defaults.

import { BAND_COUNT, clampNumber, defaultEqState, roundGain, VOLUME_MAX, VOLUME_MIN, type EqState } from '../eq/model';
import { EQ_KEY, isRecord, readJson, writeItem } from './storage';

/** A stored gain: numbers as they are, numeric texts as numbers, true as 1, else 0. */
export function toGain(v: unknown): number {
  let n: number;
  if (typeof v === 'number') n = v;
  else if (typeof v === 'string') n = Number(v);
  else if (v === true) n = 1;
  else n = 0;
  return roundGain(Number.isFinite(n) ? n : 0);
}

export function eqStateFromJson(v: unknown): EqState {
  if (!isRecord(v) || !Array.isArray(v.gains) || v.gains.length !== BAND_COUNT) return defaultEqState();
  const state: EqState = {
    on: Boolean(v.on),
    preset: typeof v.preset === 'string' ? v.preset : 'custom',
    gains: v.gains.map(toGain),
    volume: clampNumber(v.volume, 0, VOLUME_MIN, VOLUME_MAX),
    balance: clampNumber(v.balance, 0, -1, 1),
    strict: Boolean(v.strict),
    space: 0,
  };
  if (typeof v.preamp === 'number' && Number.isFinite(v.preamp)) state.preamp = v.preamp;
  return state;
}

export function loadEqState(): EqState {
  try {
    return eqStateFromJson(readJson(EQ_KEY));
  } catch {
    return defaultEqState();
  }
}

/** Members in a fixed order; `preamp` is left out while absent. */
export function eqStateToJson(state: EqState): string {
  return JSON.stringify({
    on: state.on,
    preset: state.preset,
    gains: state.gains,
    preamp: state.preamp,
    volume: state.volume,
    balance: state.balance,
    strict: state.strict,
    space: 0,
  });
}

export function saveEqState(state: EqState): void {
  writeItem(EQ_KEY, eqStateToJson(state));
}
