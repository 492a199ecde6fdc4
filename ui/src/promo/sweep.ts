// The comparison's opening sweep: the line swings left, right and back to the middle.

export const SWEEP_DELAY_MS = 350;
export const SWEEP_KEYS: readonly (readonly [number, number])[] = [
  [0, 50],
  [450, 28],
  [1100, 72],
  [1600, 50],
];
export const SWEEP_END_MS = 1600;

const ease = (p: number) => (p < 0.5 ? 2 * p * p : 1 - (2 - 2 * p) ** 2 / 2);

/** The line's position (%) `y` ms into the sweep; null before it starts. */
export function sweepPosition(y: number): number | null {
  if (y < 0) return null;
  let i = 1;
  while (i < SWEEP_KEYS.length - 1 && SWEEP_KEYS[i]![0] < y) i++;
  const [t0, v0] = SWEEP_KEYS[i - 1]!;
  const [t1, v1] = SWEEP_KEYS[i]!;
  const p = Math.min(1, Math.max(0, (y - t0) / (t1 - t0)));
  return v0 + (v1 - v0) * ease(p);
}

/** Position from a pointer's x over a box, within 0..100 %. */
export function pointerPosition(x: number, left: number, width: number): number {
  if (!(width > 0)) return 50;
  return Math.min(100, Math.max(0, ((x - left) / width) * 100));
}
