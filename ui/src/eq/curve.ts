// Geometry of the drawn curve: positions in percent of the plot, and the SVG path of a
// monotone cubic through the band gains.

import { BAND_FREQUENCIES, FREQ_MAX, FREQ_MIN, GAIN_MAX } from './model';

const LOG_SPAN = Math.log10(FREQ_MAX / FREQ_MIN);

export function freqToX(frequency: number): number {
  return (Math.log10(frequency / FREQ_MIN) / LOG_SPAN) * 100;
}

export function gainToY(gain: number, range: number = GAIN_MAX): number {
  return 50 - (gain / range) * 40;
}

/** Inverse of gainToY at the default range, for a handle dragged to y percent. */
export function yToGain(yPercent: number): number {
  return ((50 - yPercent) / 40) * GAIN_MAX;
}

export interface CurvePath {
  line: string;
  area: string;
}

const POINTS = 200;
const BAND_X = BAND_FREQUENCIES.map(freqToX);

export function curvePath(
  gains: readonly number[],
  width: number,
  height: number,
  range: number = GAIN_MAX,
): CurvePath {
  // The end knots repeat the outer bands, so the curve runs flat to both edges.
  const first = gains[0] ?? 0;
  const last = gains[gains.length - 1] ?? 0;
  const xs = [0, ...BAND_X, 100];
  const ys = [first, ...BAND_FREQUENCIES.map((_, i) => gains[i] ?? 0), last];
  const n = xs.length;
  const secants: number[] = [];
  for (let i = 0; i < n - 1; i++) secants.push((ys[i + 1]! - ys[i]!) / (xs[i + 1]! - xs[i]!));
  // Harmonic-mean tangents, zero at extremes and flat sides: no overshoot between knots.
  const tangents: number[] = [secants[0]!];
  for (let i = 1; i < n - 1; i++) {
    const s1 = secants[i - 1]!;
    const s2 = secants[i]!;
    tangents.push(s1 * s2 <= 0 ? 0 : (2 * s1 * s2) / (s1 + s2));
  }
  tangents.push(secants[n - 2]!);

  const limit = 1.2 * range;
  const points: string[] = [];
  for (let k = 0; k <= POINTS; k++) {
    const x = (k / POINTS) * 100;
    let seg = 0;
    while (seg < n - 2 && x > xs[seg + 1]!) seg++;
    const x0 = xs[seg]!;
    const h = xs[seg + 1]! - x0;
    const t = (x - x0) / h;
    const t2 = t * t;
    const t3 = t2 * t;
    let v =
      (2 * t3 - 3 * t2 + 1) * ys[seg]! +
      (t3 - 2 * t2 + t) * h * tangents[seg]! +
      (-2 * t3 + 3 * t2) * ys[seg + 1]! +
      (t3 - t2) * h * tangents[seg + 1]!;
    v = Math.min(limit, Math.max(-limit, v));
    const X = (x / 100) * width;
    const Y = (gainToY(v, range) / 100) * height;
    points.push(`${X.toFixed(1)},${Y.toFixed(1)}`);
  }
  const line = `M${points.join(' L')}`;
  const area = `${line} L${width},${height} L0,${height} Z`;
  return { line, area };
}
