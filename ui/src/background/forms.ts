// What the curve does to the cloud's shape: its energy at both ends and how much of
// each of the 17 forms it shows. Features of the curve score every form; a softmax
// turns the scores into weights and the faint ones are cut.

export const CLOUD_FORMS = [
  'fire',
  'water',
  'petals',
  'aurora',
  'nebula',
  'galaxy',
  'vortex',
  'starburst',
  'lava',
  'jelly',
  'eclipse',
  'smoke',
  'crystal',
  'comet',
  'sonar',
  'silk',
  'helix',
] as const;

export type CloudForm = (typeof CLOUD_FORMS)[number];
export const FORM_COUNT = CLOUD_FORMS.length;

const TEMPERATURE = 0.6;
const CUT = 0.12;

const mean = (xs: readonly number[]) => xs.reduce((s, x) => s + x, 0) / xs.length;
const clamp01 = (x: number) => Math.min(1, Math.max(0, x));

export interface Energy {
  low: number;
  high: number;
}

export function curveEnergy(gains: readonly number[] | null | undefined): Energy {
  if (!gains || gains.length !== 10) return { low: 0.2, high: 0.2 };
  const g = gains as readonly number[];
  return {
    low: clamp01(mean([g[0]!, g[1]!, g[2]!]) / 10),
    high: clamp01(mean([g[7]!, g[8]!, g[9]!]) / 10),
  };
}

/** One weight per form, alone at 1 for the given form. */
export function soleForm(form: CloudForm): number[] {
  return CLOUD_FORMS.map((f) => (f === form ? 1 : 0));
}

/** The score of every form for a ten-band curve, in `CLOUD_FORMS` order. */
export function formScores(g: readonly number[]): number[] {
  const at = (i: number) => g[i] ?? 0;
  const L = mean([at(0), at(1), at(2)]);
  const LM = mean([at(3), at(4)]);
  const M = mean([at(5), at(6)]);
  const U = at(7);
  const Hi = mean([at(8), at(9)]);
  const A = mean(g.map(Math.abs));
  let rough = 0;
  for (let i = 0; i < 9; i++) rough += Math.abs(at(i + 1) - at(i));
  const R = rough / 9;
  const smile = (L + Hi) / 2 - (LM + M) / 2;
  const peak = Math.max(...g) - mean(g);
  const dip = -mean(g.map((x) => Math.min(0, x)));
  let X = 0;
  for (let i = 2; i <= 9; i++) if ((at(i) - at(i - 1)) * (at(i - 1) - at(i - 2)) < 0) X++;
  return [
    L - 0.6 * Hi, // fire
    Hi - 0.6 * L, // water
    M - 0.3 * Math.abs(Hi - L), // petals
    0.9 * smile, // aurora
    2.5 - 1.2 * A, // nebula
    0.8 * LM + 0.3 * A - 0.3 * R, // galaxy
    -0.9 * smile, // vortex
    1.3 * R - 1, // starburst
    LM + 0.4 * L - 0.4 * Hi, // lava
    U + 0.3 * LM - 0.4 * L, // jelly
    1.1 * dip - 0.5, // eclipse
    -0.8 * M + 0.2 * L, // smoke
    0.5 * Hi + 0.7 * R - 0.8, // crystal
    0.45 * (Hi - L) + 0.45 * U, // comet
    0.8 * peak - 1.5, // sonar
    0.6 * A - 0.9 * R + 0.5, // silk
    0.9 * X - 2, // helix
  ];
}

export function formWeights(gains: readonly number[]): number[] {
  return normalizeForms(formScores(gains));
}

/** Softmax of the scores, faint weights cut and the rest summing to 1 (or all 0). */
export function normalizeForms(scores: readonly number[]): number[] {
  const top = Math.max(...scores);
  const e = scores.map((s) => Math.exp((s - top) / TEMPERATURE));
  const total = e.reduce((s, x) => s + x, 0);
  const kept = e.map((x) => (x / total < CUT ? 0 : x / total));
  const sum = kept.reduce((s, x) => s + x, 0);
  return sum > 0 ? kept.map((x) => x / sum) : kept;
}

/** The three strongest forms, strongest first (the lower index on a tie), weights at least 0. */
export function strongestForms(weights: ArrayLike<number>, idx: Float32Array, w: Float32Array): void {
  idx.fill(0);
  w.fill(0);
  const taken = [-1, -1, -1];
  for (let slot = 0; slot < 3; slot++) {
    let best = -1;
    let bestW = -Infinity;
    for (let k = 0; k < weights.length; k++) {
      if (k === taken[0] || k === taken[1]) continue;
      const v = weights[k]!;
      if (v > bestW) {
        bestW = v;
        best = k;
      }
    }
    if (best < 0) break;
    taken[slot] = best;
    idx[slot] = best;
    w[slot] = Math.max(0, bestW);
  }
}
