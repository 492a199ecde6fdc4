// The equalizer's pure model: bands, built-in presets, state record, filter maths.

import type { TextPair } from '../i18n/lang';

export const BAND_FREQUENCIES: readonly number[] = [31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000];
export const BAND_COUNT = 10;
export const GAIN_MIN = -24;
export const GAIN_MAX = 24;
/** Exactly 1.41 as the engine is told, not the square root of 2. */
export const BAND_Q = 1.41;
/** Responses are evaluated at this rate whatever the playback device runs at. */
export const RESPONSE_RATE = 48000;
export const FREQ_MIN = 20;
export const FREQ_MAX = 20000;
export const UNDO_DEPTH = 30;
export const GLIDE_MS = 520;
export const VOLUME_MIN = -12;
export const VOLUME_MAX = 6;

export interface FilterSet {
  centres: readonly number[];
  gains: readonly number[];
}

export interface BuiltInPreset {
  id: 'bass' | 'heads';
  name: TextPair;
  note: TextPair;
  gains: readonly number[];
  preamp: number;
  /** A finer form written to the engine while the curve is exactly this preset's. */
  exact?: FilterSet;
}

/** Order matters: recognition tries them in this order, and the switcher shows them so. */
export const BUILT_IN_PRESETS: readonly BuiltInPreset[] = [
  {
    id: 'bass',
    name: { ru: 'Bass Boost', en: 'Bass Boost' },
    note: { ru: 'Мягче и тише, насыщенный звук', en: 'Softer and quieter, richer sound' },
    gains: [5, 10.5, 6.5, 0, -4, -2, -1, 1, 3, 4.5],
    preamp: -6,
  },
  {
    id: 'heads',
    name: { ru: 'Острый', en: 'Sharp' },
    note: { ru: 'Шаги слышно лучше, мир громче', en: 'Clearer footsteps, louder world' },
    gains: [-3, -3, -3, -3, -3, -3, -1, 1, 6.5, 14.5],
    preamp: 10.1,
    exact: {
      centres: [10, 21, 42, 83, 166, 333, 577, 1000, 2000, 4000, 8000, 16000, 20000],
      gains: [30, -3, -3, -3, -3, -3, -3, -3, -1, 1, 6.3, 14.4, 18.8],
    },
  },
];

export interface Zone extends TextPair {
  from: number;
  to: number;
}

/** A band belongs to the zone with from <= frequency < to. */
export const ZONES: readonly Zone[] = [
  { from: 20, to: 120, ru: 'Гул, взрывы', en: 'Rumble, blasts' },
  { from: 120, to: 700, ru: 'Выстрелы', en: 'Gunshots' },
  { from: 700, to: 2500, ru: 'Шаги', en: 'Footsteps' },
  { from: 2500, to: 7000, ru: 'Попадания', en: 'Hits' },
  { from: 7000, to: 20000, ru: 'Воздух', en: 'Air' },
];

export interface EqState {
  on: boolean;
  /** "bass", "heads", "custom" or "mine:" + an own preset's id. */
  preset: string;
  gains: number[];
  /** A built-in preset's preamp, from its pick until the gains next change. */
  preamp?: number;
  volume: number;
  balance: number;
  /** "No crackle": the automatic preamp even where a preset preamp is present. */
  strict: boolean;
  space: number;
}

/** The gains and id an own preset offers to recognition. */
export interface PresetGains {
  id: string;
  gains: readonly number[];
}

export const DEFAULT_EQ_STATE: Readonly<EqState> = Object.freeze({
  on: false,
  preset: 'bass',
  gains: [...BUILT_IN_PRESETS[0]!.gains],
  volume: 0,
  balance: 0,
  strict: false,
  space: 0,
});

/** The default carries no preamp, so switching it on gives the automatic preamp. */
export function defaultEqState(): EqState {
  return { ...DEFAULT_EQ_STATE, gains: [...DEFAULT_EQ_STATE.gains] };
}

export function clampNumber(value: unknown, fallback: number, min: number, max: number): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return fallback;
  return Math.min(max, Math.max(min, value));
}

// Float products such as 0.15 * 10 can land a hair below the half they stand for;
// twelve significant digits are far beyond any step used here and remove that noise.
function clean(x: number): number {
  return Number.isFinite(x) ? Number(x.toPrecision(12)) : x;
}

/** Nearest step with exact halves upward (toward +infinity); never a negative zero. */
export function roundToStep(x: number, stepsPerUnit: number): number {
  const r = Math.floor(clean(x * stepsPerUnit) + 0.5) / stepsPerUnit;
  return r === 0 ? 0 : r;
}

/** Nearest 0.5 dB (halves upward), then clamped to the band range. */
export function roundGain(gain: number): number {
  if (Number.isNaN(gain)) return 0;
  const r = roundToStep(gain, 2);
  return Math.min(GAIN_MAX, Math.max(GAIN_MIN, r));
}

export function formatFrequency(frequency: number): string {
  return frequency >= 1000 ? `${frequency / 1000}k` : String(frequency);
}

/** Summed magnitude response in dB at f of peaking filters taken as a cascade. */
export function filterResponseDb(
  gains: readonly number[],
  f: number,
  centres: readonly number[] = BAND_FREQUENCIES,
): number {
  let db = 0;
  const w = (2 * Math.PI * f) / RESPONSE_RATE;
  const cw = Math.cos(w);
  const c2w = Math.cos(2 * w);
  for (let i = 0; i < gains.length; i++) {
    const g = gains[i]!;
    const fc = centres[i];
    if (g === 0 || fc === undefined) continue;
    const A = Math.pow(10, g / 40);
    const w0 = (2 * Math.PI * fc) / RESPONSE_RATE;
    const alpha = Math.sin(w0) / (2 * BAND_Q);
    const c = Math.cos(w0);
    const b0 = 1 + alpha * A;
    const b1 = -2 * c;
    const b2 = 1 - alpha * A;
    const a0 = 1 + alpha / A;
    const a1 = -2 * c;
    const a2 = 1 - alpha / A;
    const N = b0 * b0 + b1 * b1 + b2 * b2 + 2 * (b0 * b1 + b1 * b2) * cw + 2 * b0 * b2 * c2w;
    const D = a0 * a0 + a1 * a1 + a2 * a2 + 2 * (a0 * a1 + a1 * a2) * cw + 2 * a0 * a2 * c2w;
    db += 10 * Math.log10(N / D);
  }
  return db;
}

/** Minus the curve's peak over 20 Hz..20 kHz, in 0.5 dB steps; never positive. */
export function autoPreamp(gains: readonly number[], centres: readonly number[] = BAND_FREQUENCIES): number {
  let peak = 0;
  for (let s = 0; s <= 120; s++) {
    const f = 20 * Math.pow(1000, s / 120);
    const r = filterResponseDb(gains, f, centres);
    if (r > peak) peak = r;
  }
  const p = -roundToStep(peak, 2);
  return p === 0 ? 0 : p;
}

export function findBuiltIn(id: string): BuiltInPreset | undefined {
  return BUILT_IN_PRESETS.find((p) => p.id === id);
}

/** The exact form of the state's built-in preset while its curve is unchanged. */
export function exactFilterSet(state: Pick<EqState, 'preset' | 'gains'>): FilterSet | undefined {
  const p = findBuiltIn(state.preset);
  if (!p || !p.exact) return undefined;
  for (let i = 0; i < p.gains.length; i++) if (p.gains[i] !== state.gains[i]) return undefined;
  return p.exact;
}

/** The preamp written to the engine, in 0.1 dB steps. The balance is not part of it. */
export function finalPreamp(state: EqState): number {
  let base: number;
  if (state.strict || state.preamp === undefined) {
    const exact = exactFilterSet(state);
    base = exact ? autoPreamp(exact.gains, exact.centres) : autoPreamp(state.gains);
  } else {
    base = state.preamp;
  }
  return roundToStep(base + state.volume, 10);
}

function sameGains(preset: readonly number[], gains: readonly number[]): boolean {
  for (let i = 0; i < preset.length; i++) if (preset[i] !== gains[i]) return false;
  return true;
}

/** Built-in presets win over an own preset with the same gains. */
export function derivePresetId(gains: readonly number[], own: readonly PresetGains[] = []): string {
  for (const p of BUILT_IN_PRESETS) if (sameGains(p.gains, gains)) return p.id;
  for (const p of own) if (p.gains.length === BAND_COUNT && sameGains(p.gains, gains)) return `mine:${p.id}`;
  return 'custom';
}
