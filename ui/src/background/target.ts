// From the equalizer state to what the cloud should look like. The target carries a
// key of its rounded values, so a re-render that changes nothing visible hands the
// canvas the very same object and no glide restarts.

import { useRef } from 'react';
import { curveEnergy, formWeights, soleForm } from './forms';
import { curvePalette, moodPalette, MOODS, type Mood, type Palette } from './palette';

export interface CloudTarget {
  pal: Palette;
  low: number;
  high: number;
  on: number;
  vol: number;
  bal: number;
  form: readonly number[];
  seed: number;
}

export interface TargetInput {
  light: Mood;
  dim: boolean;
  gains: readonly number[] | null | undefined;
  volume: number;
  balance: number;
  kind: string;
}

const clamp = (x: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, x));
const fract01 = (x: number) => ((x % 1) + 1) % 1;

export function calmTarget({ light, dim, gains, volume, balance, kind }: TargetInput): CloudTarget {
  const G = gains && gains.length === 10 ? gains : null;
  const builtIn = kind === 'bass' || kind === 'heads';
  const pal = dim || !G ? moodPalette(MOODS.flat) : builtIn ? moodPalette(light) : curvePalette(G);
  const { low, high } = curveEnergy(dim ? null : G);
  const form =
    dim || !G ? soleForm('nebula') : builtIn ? soleForm(kind === 'bass' ? 'lava' : 'starburst') : formWeights(G);
  const seed = G && !dim ? fract01(0.013 * G.reduce((s, g, i) => s + g * (i + 1), 0)) : 0.3;
  return {
    pal,
    low,
    high,
    on: dim ? 0 : 1,
    vol: clamp((volume + 12) / 18, 0, 1),
    bal: dim ? 0 : clamp(balance, -1, 1),
    form,
    seed,
  };
}

export function targetKey(t: CloudTarget): string {
  return [
    t.pal.flatMap((c) => c.map((v) => v.toFixed(3))).join(','),
    t.low.toFixed(2),
    t.high.toFixed(2),
    String(t.on),
    t.vol.toFixed(2),
    t.bal.toFixed(2),
    t.form.map((w) => w.toFixed(3)).join(','),
    t.seed.toFixed(3),
  ].join('|');
}

/** The value returned last time while `key` is unchanged, else the new one. */
export function useKeyedValue<T>(value: T, key: string): T {
  const kept = useRef<{ key: string; value: T } | null>(null);
  if (kept.current === null || kept.current.key !== key) kept.current = { key, value };
  return kept.current.value;
}
