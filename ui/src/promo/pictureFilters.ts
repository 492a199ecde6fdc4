// The promotion page's picture presets as SVG colour filters: a gamma transfer for
// the exposure and gamma, then one colour matrix that turns the hue, sets the
// saturation and applies contrast about mid-grey and brightness.

export interface PictureValues {
  brightness?: number;
  contrast?: number;
  exposure?: number;
  gamma?: number;
  saturation?: number;
  vibrance?: number;
  hue?: number;
}

export interface PicturePreset extends PictureValues {
  id: 'summer' | 'winter' | 'desert';
}

export const PICTURE_PRESETS: readonly PicturePreset[] = [
  { id: 'summer', brightness: 4, contrast: 8, exposure: 4, gamma: 2, saturation: 58, vibrance: 52, hue: -5 },
  { id: 'winter', brightness: 1, contrast: 7, saturation: 54, hue: -14 },
  { id: 'desert', brightness: 6, contrast: 8, saturation: 53, hue: -12 },
];

export type Matrix4 = number[][];

const identity = (): Matrix4 => [0, 1, 2, 3].map((i) => [0, 1, 2, 3].map((j) => (i === j ? 1 : 0)));

function multiply(a: Matrix4, b: Matrix4): Matrix4 {
  return a.map((row) => [0, 1, 2, 3].map((j) => row.reduce((s, v, k) => s + v * b[k]![j]!, 0)));
}

const Y = [0.213, 0.715, 0.072];
const A = [
  [0.787, -0.715, -0.072],
  [-0.213, 0.285, -0.072],
  [-0.213, -0.715, 0.928],
];
const B = [
  [-0.213, -0.715, 0.928],
  [0.143, 0.14, -0.283],
  [-0.787, 0.715, 0.072],
];

export function pictureColorMatrix(v: PictureValues): Matrix4 {
  const s = (v.brightness ?? 0) / 100;
  const c = 1 + (v.contrast ?? 0) / 100;
  const u = 1 + (v.saturation ?? 0) / 100;
  const vib = (v.vibrance ?? 0) / 100;
  const phi = (Math.PI * (v.hue ?? 0)) / 180;

  const R = identity();
  for (let i = 0; i < 3; i++)
    for (let j = 0; j < 3; j++) R[i]![j] = Y[j]! + Math.cos(phi) * A[i]![j]! + Math.sin(phi) * B[i]![j]!;

  const m = Math.max(0, u + 0.32 * vib);
  const S = identity();
  for (let i = 0; i < 3; i++) for (let j = 0; j < 3; j++) S[i]![j] = Y[j]! * (1 - m) + (i === j ? m : 0);

  const b = Math.max(0.1, 1 + s);
  const k = Math.max(0.1, c);
  const E = identity();
  for (let i = 0; i < 3; i++) {
    E[i]![i] = b * k;
    E[i]![3] = b * 0.5 * (1 - k);
  }
  return multiply(E, multiply(S, R));
}

/** The `values` of the filter's colour matrix: three rows of five, then the alpha row. */
export function colorMatrixValues(m: Matrix4): string {
  const rows = [0, 1, 2].map((r) => [m[r]![0]!, m[r]![1]!, m[r]![2]!, 0, m[r]![3]!].map((x) => x.toFixed(5)).join(' '));
  return `${rows.join(' ')} 0 0 0 1 0`;
}

export interface GammaTransfer {
  amplitude: number;
  exponent: number;
}

export function gammaTransfer(v: PictureValues): GammaTransfer {
  const g = Math.min(3, Math.max(0.2, 1 + (v.gamma ?? 0) / 100));
  return { amplitude: Math.pow(2, (v.exposure ?? 0) / 100), exponent: 1 / g };
}

export const filterId = (id: string) => `plp-${id}`;
