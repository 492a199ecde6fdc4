import { describe, expect, it } from 'vitest';
import {
  autoPreamp,
  BAND_FREQUENCIES,
  BUILT_IN_PRESETS,
  defaultEqState,
  derivePresetId,
  exactFilterSet,
  filterResponseDb,
  finalPreamp,
  formatFrequency,
  roundGain,
  type EqState,
} from './model';

const bass = BUILT_IN_PRESETS[0]!;
const heads = BUILT_IN_PRESETS[1]!;
const only1k = (g: number) => BAND_FREQUENCIES.map((f) => (f === 1000 ? g : 0));
const all = (g: number) => BAND_FREQUENCIES.map(() => g);

describe('autoPreamp', () => {
  it.each([
    ['the gains of "bass"', bass.gains, undefined, -12.5],
    ['the gains of "heads"', heads.gains, undefined, -15.0],
    ['the exact form of "heads" (peak at 20 kHz)', heads.exact!.gains, heads.exact!.centres, -21.5],
    ['a single +6 dB band at 1 kHz', only1k(6), undefined, -6.0],
    ['all bands at +24 dB', all(24), undefined, -42.0],
    ['a flat curve', all(0), undefined, 0],
    ['a curve with only cuts', [-24, -3, -6, 0, -12, -1, 0, -24, -9, -0.5], undefined, 0],
  ])('%s', (_what, gains, centres, expected) => {
    const p = autoPreamp(gains, centres);
    expect(p).toBe(expected);
    expect(Object.is(p, -0)).toBe(false);
  });

  it('is never positive and always a multiple of 0.5', () => {
    for (let g = -24; g <= 24; g += 1.5) {
      const p = autoPreamp(only1k(g));
      expect(p).toBeLessThanOrEqual(0);
      expect(Number.isInteger(p * 2)).toBe(true);
    }
  });
});

describe('filterResponseDb', () => {
  it('gives a band its own gain at its centre and nothing for zero gains', () => {
    expect(filterResponseDb(only1k(6), 1000)).toBeCloseTo(6, 6);
    expect(filterResponseDb(all(0), 1000)).toBe(0);
  });
  it('sums the filters as a cascade', () => {
    const a = [6, 0, 0, 0, 0, 0, 0, 0, 0, 0];
    const b = [0, 0, 0, 0, 0, 0, 0, 0, 0, 6];
    const both = [6, 0, 0, 0, 0, 0, 0, 0, 0, 6];
    for (const f of [40, 700, 12000]) {
      expect(filterResponseDb(both, f)).toBeCloseTo(filterResponseDb(a, f) + filterResponseDb(b, f), 9);
    }
  });
});

function state(over: Partial<EqState>): EqState {
  return { ...defaultEqState(), on: true, ...over };
}

describe('finalPreamp', () => {
  it.each<[string, Partial<EqState>, number]>([
    ['the default state switched on (no preamp: automatic)', {}, -12.5],
    ['"bass" picked', { preset: 'bass', gains: [...bass.gains], preamp: -6 }, -6.0],
    ['"heads" picked, volume -1.5', { preset: 'heads', gains: [...heads.gains], preamp: 10.1, volume: -1.5 }, 8.6],
    [
      '"heads" picked, strict: the exact form, not the ten bands',
      { preset: 'heads', gains: [...heads.gains], preamp: 10.1, strict: true },
      -21.5,
    ],
    ['"heads" gains without a preamp: the exact form', { preset: 'heads', gains: [...heads.gains] }, -21.5],
    ['"heads" gains under another id: ten bands', { preset: 'custom', gains: [...heads.gains] }, -15.0],
    ['all bands +24 with volume -12', { preset: 'custom', gains: all(24), volume: -12 }, -54.0],
    ['a preset preamp plus a volume with float noise', { preamp: -6, volume: 0.35 }, -5.6],
    ['a negative result that rounds to zero', { preamp: 0, volume: -0.04 }, 0],
  ])('%s', (_what, over, expected) => {
    const p = finalPreamp(state(over));
    expect(p).toBe(expected);
    expect(Object.is(p, -0)).toBe(false);
  });
});

describe('roundGain', () => {
  it.each([
    [24.3, 24],
    [25, 24],
    [-30, -24],
    [0.24, 0],
    [0.25, 0.5],
    [-0.25, 0],
    [-0.75, -0.5],
    [1.3, 1.5],
    [-1.25, -1],
    [Infinity, 24],
    [NaN, 0],
  ])('%s -> %s', (input, expected) => {
    const r = roundGain(input);
    expect(r).toBe(expected);
    expect(Object.is(r, -0)).toBe(false);
  });
});

describe('preset identity', () => {
  it('recognises built-in presets first, then own presets, else custom', () => {
    const own = [
      { id: 'a1', gains: [...bass.gains] },
      { id: 'b2', gains: all(3) },
    ];
    expect(derivePresetId(bass.gains, own)).toBe('bass');
    expect(derivePresetId(heads.gains, own)).toBe('heads');
    expect(derivePresetId(all(3), own)).toBe('mine:b2');
    expect(derivePresetId(all(2), own)).toBe('custom');
  });
  it('treats a rounded negative zero as zero', () => {
    const g = [...bass.gains];
    g[3] = roundGain(-0.2);
    expect(derivePresetId(g)).toBe('bass');
  });
  it('gives the exact form only while the curve is exactly "heads"', () => {
    expect(exactFilterSet({ preset: 'heads', gains: [...heads.gains] })).toBe(heads.exact);
    const edited = [...heads.gains];
    edited[9] = 14;
    expect(exactFilterSet({ preset: 'heads', gains: edited })).toBeUndefined();
    expect(exactFilterSet({ preset: 'bass', gains: [...bass.gains] })).toBeUndefined();
  });
});

describe('built-in data', () => {
  it('"heads" carries the thirteen-filter exact form', () => {
    expect(heads.exact!.centres).toEqual([10, 21, 42, 83, 166, 333, 577, 1000, 2000, 4000, 8000, 16000, 20000]);
    expect(heads.exact!.gains).toEqual([30, -3, -3, -3, -3, -3, -3, -3, -1, 1, 6.3, 14.4, 18.8]);
  });
  it('the default state has no preamp and its own gains list', () => {
    const a = defaultEqState();
    const b = defaultEqState();
    a.gains[0] = 99;
    expect(b.gains).toEqual(bass.gains);
    expect('preamp' in b).toBe(false);
    expect(b).toMatchObject({ on: false, preset: 'bass', volume: 0, balance: 0, strict: false, space: 0 });
  });
  it('labels bands in Hz below 1 kHz and in k above', () => {
    expect(BAND_FREQUENCIES.map(formatFrequency)).toEqual([
      '31',
      '62',
      '125',
      '250',
      '500',
      '1k',
      '2k',
      '4k',
      '8k',
      '16k',
    ]);
  });
});
