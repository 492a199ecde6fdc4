// The cloud's motion: every value glides to its target on a critically damped spring,
// and a preset pick kicks the body into one damped bounce.

import { FORM_COUNT } from './forms';
import type { CloudTarget } from './target';

/** Advances value `i` of `cur` (with its velocity in `vel`) toward `target`. */
export function springStep(
  cur: Float32Array,
  vel: Float32Array,
  i: number,
  target: number,
  smoothTime: number,
  dt: number,
): void {
  const omega = 2 / smoothTime;
  const x = omega * dt;
  const e = 1 / (1 + x + 0.48 * x * x + 0.235 * x * x * x);
  const delta = cur[i]! - target;
  const tmp = (vel[i]! + omega * delta) * dt;
  cur[i] = target + (delta + tmp) * e;
  vel[i] = (vel[i]! - omega * tmp) * e;
}

export const KICK_IMPULSE = 5.5;

export interface Kick {
  kick: number;
  velocity: number;
}

/** One step of the bounce; `impulse` is true on the frame a pulse arrived. */
export function kickStep(k: Kick, impulse: boolean, dt: number): void {
  if (impulse) k.velocity += KICK_IMPULSE;
  k.velocity += (-38 * k.kick - 7.5 * k.velocity) * dt;
  k.kick += k.velocity * dt;
}

/** What the shader receives of the kick. */
export function kickUniform(kick: number): number {
  return Math.min(1.2, Math.max(-0.3, 3 * kick));
}

/**
 * The cloud's glided values, flat: 12 palette components, low, high, on, vol, bal,
 * 17 form weights, seed. One array of values and one of velocities, no allocation
 * per frame.
 */
export const GLIDE_SIZE = 12 + 5 + FORM_COUNT + 1;
const SMOOTH: Float32Array = (() => {
  const s = new Float32Array(GLIDE_SIZE);
  s.fill(0.9, 0, 12);
  s[12] = 0.8; // low
  s[13] = 0.8; // high
  s[14] = 0.45; // on
  s[15] = 0.35; // vol
  s[16] = 0.45; // bal
  s.fill(1.1, 17, 17 + FORM_COUNT);
  s[GLIDE_SIZE - 1] = 1.4; // seed
  return s;
})();

export function flattenTarget(t: CloudTarget, out: Float32Array): void {
  let i = 0;
  for (const c of t.pal) for (const v of c) out[i++] = v;
  out[i++] = t.low;
  out[i++] = t.high;
  out[i++] = t.on;
  out[i++] = t.vol;
  out[i++] = t.bal;
  for (let k = 0; k < FORM_COUNT; k++) out[i++] = t.form[k] ?? 0;
  out[i] = t.seed;
}

export function glideAll(cur: Float32Array, vel: Float32Array, goal: Float32Array, dt: number): void {
  for (let i = 0; i < GLIDE_SIZE; i++) springStep(cur, vel, i, goal[i]!, SMOOTH[i]!, dt);
}
