// @vitest-environment happy-dom
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { render } from '../testing/render';
import { CLOUD_FORMS, curveEnergy, formWeights, normalizeForms, strongestForms } from './forms';
import { kickStep, kickUniform, springStep } from './glide';
import { cssColorToRgb, curvePalette, hslToRgb, moodPalette, MOODS } from './palette';
import { calmTarget, targetKey, useKeyedValue, type CloudTarget } from './target';

// happy-dom has no 2D canvas; this one parses colours the way browsers read them back
beforeAll(() => {
  const ctx = {
    _fill: '#000000',
    get fillStyle() {
      return this._fill;
    },
    set fillStyle(v: string) {
      const named: Record<string, string> = { red: '#ff0000' };
      if (/^#[0-9a-f]{6}$/i.test(v)) this._fill = v.toLowerCase();
      else if (named[v]) this._fill = named[v];
      else if (/^rgba\(/.test(v)) this._fill = v;
    },
  };
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(((kind: string) =>
    kind === '2d' ? ctx : null) as unknown as HTMLCanvasElement['getContext']);
});
afterAll(() => vi.restoreAllMocks());

const near = (a: readonly number[], b: readonly number[], digits = 4) =>
  a.forEach((v, i) => expect(v).toBeCloseTo(b[i]!, digits));
const FLAT = [0, 0, 0, 0, 0, 0, 0, 0, 0, 0];
const sole = (name: string) => CLOUD_FORMS.map((f) => (f === name ? 1 : 0));

describe('palettes', () => {
  it.each([
    [0, 1, 0.5, [1, 0, 0]],
    [120, 1, 0.5, [0, 1, 0]],
    [240, 1, 0.25, [0, 0, 0.5]],
    [350, 0, 0.8, [0.8, 0.8, 0.8]],
  ])('HSL %d°, %d, %d', (h, s, l, rgb) => near(hslToRgb(h, s, l), rgb));

  it('reads CSS colours through the browser: unparsable gives black, translucent grey', () => {
    near(cssColorToRgb('#FF3B3B'), [1, 59 / 255, 59 / 255]);
    near(cssColorToRgb('red'), [1, 0, 0]);
    near(cssColorToRgb('not a colour'), [0, 0, 0]);
    near(cssColorToRgb('rgba(1, 2, 3, 0.5)'), [0.5, 0.5, 0.5]);
  });

  it('takes a mood`s three colours and its body colour again as the second colour', () => {
    const p = moodPalette(MOODS.bass);
    near(p[0], [0x5a / 255, 0x07 / 255, 0x26 / 255]);
    near(p[2], [1, 0xb3 / 255, 0x47 / 255]);
    expect(p[3]).toEqual(p[1]);
  });

  it('derives a flat curve`s colours from the first band and the first hue far enough from it', () => {
    // equal weights: the main hue is band 0's 350°, the second the first band more than 55° away (272°)
    const p = curvePalette(FLAT);
    near(p[2], hslToRgb(350, 0.95 * 0.25, 0.8));
    near(p[3], hslToRgb(272, 0.9 * 0.25, 0.58));
  });

  it('colours a bass-heavy curve warm and a treble-heavy one cool', () => {
    const warm = curvePalette([12, 12, 10, 0, 0, 0, 0, 0, 0, 0])[1];
    const cool = curvePalette([0, 0, 0, 0, 0, 0, 0, 10, 12, 12])[1];
    expect(warm[0]).toBeGreaterThan(warm[2]);
    expect(cool[2]).toBeGreaterThan(cool[0]);
  });
});

describe('forms and energies', () => {
  it('shows a flat curve as the nebula alone', () => {
    expect(formWeights(FLAT)).toEqual(sole('nebula'));
  });

  it.each([
    ['bass-heavy', [12, 12, 12, 4, 0, 0, 0, -4, -6, -6]],
    ['treble-heavy', [-6, -6, -4, 0, 0, 0, 2, 8, 12, 12]],
    ['jagged', [12, -12, 12, -12, 12, -12, 12, -12, 12, -12]],
    ['Bass Boost', [5, 10.5, 6.5, 0, -4, -2, -1, 1, 3, 4.5]],
  ])('keeps only weights of 0.12 or more, summing to 1, for a %s curve', (_, g) => {
    const w = formWeights(g);
    expect(w).toHaveLength(17);
    expect(w.reduce((s, x) => s + x, 0)).toBeCloseTo(1, 9);
    for (const x of w) expect(x === 0 || x >= 0.12).toBe(true);
  });

  it('gives all forms 0 when the softmax spreads every weight under 0.12', () => {
    expect(normalizeForms(new Array(17).fill(1))).toEqual(new Array(17).fill(0));
  });

  it.each([
    [null, 0.2, 0.2],
    [[5, 10.5, 6.5, 0, -4, -2, -1, 1, 3, 4.5], 0.7333, 0.2833],
    [[30, 30, 30, 0, 0, 0, 0, -9, -9, -9], 1, 0],
  ])('energies of %j', (g, low, high) => {
    const e = curveEnergy(g);
    expect(e.low).toBeCloseTo(low, 3);
    expect(e.high).toBeCloseTo(high, 3);
  });

  it('picks the three strongest forms, the lower index on a tie', () => {
    const idx = new Float32Array(3);
    const w = new Float32Array(3);
    const weights = new Array(17).fill(0);
    weights[9] = 0.3;
    weights[2] = 0.3;
    weights[16] = 0.4;
    strongestForms(weights, idx, w);
    expect(Array.from(idx)).toEqual([16, 2, 9]);
    near(Array.from(w), [0.4, 0.3, 0.3]);
  });
});

describe('targets', () => {
  const base = { light: MOODS.flat, volume: 0, balance: 0.5, kind: 'custom' };

  it.each([
    ['dim', { dim: true, gains: [5, 10.5, 6.5, 0, -4, -2, -1, 1, 3, 4.5] }, 'nebula', 0],
    ['no gains', { dim: false, gains: null }, 'nebula', 0.5],
    [
      'Bass Boost',
      { dim: false, kind: 'bass', light: MOODS.bass, gains: [5, 10.5, 6.5, 0, -4, -2, -1, 1, 3, 4.5] },
      'lava',
      0.5,
    ],
    [
      'Sharp',
      { dim: false, kind: 'heads', light: MOODS.heads, gains: [-3, -3, -3, -3, -3, -3, -1, 1, 6.5, 14.5] },
      'starburst',
      0.5,
    ],
  ])('%s', (_, o, form, bal) => {
    const over: Partial<typeof base> & { dim: boolean; gains: number[] | null } = o;
    const t = calmTarget({ ...base, ...over });
    expect(t.form).toEqual(sole(form));
    expect(t.bal).toBe(bal);
    if (over.dim || !over.gains) {
      expect(t.pal).toEqual(moodPalette(MOODS.flat));
      expect([t.low, t.high, t.seed]).toEqual([0.2, 0.2, 0.3]);
    }
    expect(t.on).toBe(over.dim ? 0 : 1);
    if (over.kind === 'bass') expect(t.pal).toEqual(moodPalette(MOODS.bass));
  });

  it.each([
    [-12, 0],
    [-3, 0.5],
    [6, 1],
    [20, 1],
  ])('volume %d dB gives vol %d', (volume, vol) => {
    expect(calmTarget({ ...base, dim: false, gains: FLAT, volume }).vol).toBeCloseTo(vol, 9);
  });

  it('folds a negative seed sum into 0..1', () => {
    // 0.013 * (-1 * 1) = -0.013 -> 0.987
    const t = calmTarget({ ...base, dim: false, gains: [-1, 0, 0, 0, 0, 0, 0, 0, 0, 0] });
    expect(t.seed).toBeCloseTo(0.987, 9);
  });

  it('keeps the same target object while nothing visible changes', () => {
    const seen: CloudTarget[] = [];
    function Probe({ gains, volume }: { gains: number[]; volume: number }) {
      const fresh = calmTarget({ ...base, dim: false, gains, volume });
      seen.push(useKeyedValue(fresh, targetKey(fresh)));
      return null;
    }
    const r = render(<Probe gains={[...FLAT]} volume={0} />);
    r.rerender(<Probe gains={[...FLAT]} volume={0} />);
    // a change too small to show after rounding keeps the object as well
    r.rerender(<Probe gains={[...FLAT]} volume={0.001} />);
    r.rerender(<Probe gains={[...FLAT]} volume={3} />);
    r.unmount();
    expect(seen[1]).toBe(seen[0]);
    expect(seen[2]).toBe(seen[0]);
    expect(seen[3]).not.toBe(seen[0]);
    expect(seen[3]!.vol).toBeCloseTo(0.8333, 3);
  });
});

describe('motion', () => {
  it('bounces once on a pulse: up to about 1.18 within 0.18 s, a dip to about -0.09, still within 1.2 s', () => {
    const k = { kick: 0, velocity: 0 };
    const dt = 1 / 60;
    let peak = -Infinity;
    let peakAt = 0;
    let dip = Infinity;
    let lastMoving = 0;
    for (let f = 0; f < 120; f++) {
      kickStep(k, f === 0, dt);
      const u = kickUniform(k.kick);
      const t = (f + 1) * dt;
      if (u > peak) [peak, peakAt] = [u, t];
      dip = Math.min(dip, u);
      if (Math.abs(u) > 0.01) lastMoving = t;
    }
    expect(peak).toBeCloseTo(1.18, 2);
    expect(peakAt).toBeLessThanOrEqual(0.19);
    expect(dip).toBeCloseTo(-0.09, 2);
    expect(lastMoving).toBeLessThanOrEqual(1.2);
  });

  it('glides a value to its target without overshooting', () => {
    const cur = new Float32Array([0]);
    const vel = new Float32Array([0]);
    let max = 0;
    for (let f = 0; f < 360; f++) {
      springStep(cur, vel, 0, 1, 0.9, 1 / 60);
      max = Math.max(max, cur[0]!);
    }
    expect(cur[0]).toBeCloseTo(1, 2);
    expect(max).toBeLessThanOrEqual(1 + 1e-6);
  });
});
