// The arrow-key sequence on the equalizer page: a melody, a pulse and a wave.

import type { ToneNote } from '../shell/sounds';
import { BAND_COUNT, roundToStep } from './model';

export const EASTER_EGG_KEYS: readonly string[] = [
  'ArrowUp',
  'ArrowUp',
  'ArrowDown',
  'ArrowDown',
  'ArrowLeft',
  'ArrowRight',
  'ArrowLeft',
  'ArrowRight',
];

export const EASTER_EGG_MELODY: readonly ToneNote[] = [
  [523, 120],
  [659, 120],
  [784, 120],
  [1047, 170],
  [988, 120],
  [784, 120],
  [880, 150],
  [1047, 360],
];

export const WAVE_MS = 3000;

/** Progress after a key: the next key of the sequence advances, "ArrowUp" starts over. */
export function eggStep(progress: number, code: string): number {
  if (EASTER_EGG_KEYS[progress] === code) return progress + 1;
  return code === EASTER_EGG_KEYS[0] ? 1 : 0;
}

/** The drawn gains at u (0..1) of the wave, in half decibels. */
export function waveGains(u: number): number[] {
  const out: number[] = [];
  for (let i = 0; i < BAND_COUNT; i++) {
    const g =
      2 *
      Math.sin(Math.PI * u) *
      (14 * Math.sin(2 * Math.PI * 6.6 * u - 0.62 * i) + 6 * Math.sin(2 * Math.PI * 5 * u + i));
    out.push(roundToStep(g, 1) / 2);
  }
  return out;
}
