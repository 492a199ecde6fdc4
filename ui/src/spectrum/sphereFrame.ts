// One drawn frame of the sphere's own listening: automatic gain, smoothing, the bass
// kick, a tempo guess that speeds the turn, the on/off breathing and the colour glide.
// It writes straight into the scene's uniforms and allocates nothing.

import { SPHERE_TURN_SPEED, type SphereUniforms } from './sphereScene';

export interface SphereFrameState {
  gain: number;
  slowLow: number;
  prevLow: number;
  kick: number;
  lastBeat: number;
  beatInterval: number;
  mean: number;
  speed: number;
  huePhase: number;
  /** Timestamp (ms) of the last drawn frame; 0 before the first. */
  lastFrame: number;
}

export function initialFrameState(): SphereFrameState {
  return {
    gain: 0.3,
    slowLow: 0,
    prevLow: 0,
    kick: 0,
    lastBeat: 0,
    beatInterval: 0.5,
    mean: 0,
    speed: 1,
    huePhase: 0,
    lastFrame: 0,
  };
}

export interface Rotation {
  x: number;
  y: number;
}

const LOW_BANDS = 12;

/**
 * Advances the state to the frame at `now` (ms) and updates the uniforms and the
 * rotation. `levels` are the raw bytes, `music` the colour mode's goal.
 */
export function stepSphere(
  st: SphereFrameState,
  u: SphereUniforms,
  rot: Rotation,
  levels: ArrayLike<number>,
  on: boolean,
  music: boolean,
  now: number,
): void {
  const dt = st.lastFrame === 0 ? 1 / 55 : Math.min(0.1, (now - st.lastFrame) / 1000);
  st.lastFrame = now;
  const t = now / 1000;

  let peak = 0;
  const n = u.uLevels.value.length;
  for (let i = 0; i < n; i++) peak = Math.max(peak, (levels[i] ?? 0) / 255);
  st.gain = Math.max(peak, st.gain * 0.997, 0.25);

  const smooth = u.uLevels.value;
  let sum = 0;
  let lowSum = 0;
  for (let i = 0; i < n; i++) {
    const target = on ? Math.min(1, (levels[i] ?? 0) / 255 / st.gain) : 0;
    const s = smooth[i]!;
    smooth[i] = s + (target - s) * (target > s ? 0.6 : 0.15);
    sum += smooth[i]!;
    if (i < LOW_BANDS) lowSum += target;
  }

  const low = lowSum / LOW_BANDS;
  st.mean += (sum / n - st.mean) * 0.05;
  st.slowLow += (low - st.slowLow) * 0.04;
  const excess = low - st.slowLow;
  st.kick = Math.max(st.kick * Math.pow(0.02, dt), Math.max(0, excess) * 2.4);

  if (low - st.prevLow > 0.12 && excess > 0.08 && t - st.lastBeat > 0.24) {
    const interval = t - st.lastBeat;
    if (interval < 1.6) st.beatInterval += (interval - st.beatInterval) * 0.25;
    st.lastBeat = t;
  }
  st.prevLow = low;

  const beating = on && st.mean > 0.08 && t - st.lastBeat < 2.5;
  const targetSpeed = beating ? Math.min(4, Math.max(0.6, 1 / st.beatInterval)) : 1;
  st.speed += (targetSpeed - st.speed) * 0.02;

  const goal = on ? 1 : 0;
  const power = u.uPower.value;
  if (power !== goal) {
    u.uDir.value = goal > power ? 1 : 0;
    const step = dt / 0.9;
    let next = power + Math.max(-step, Math.min(step, goal - power));
    if (Math.abs(goal - next) < 0.002) next = goal;
    u.uPower.value = next;
  }

  u.uKick.value = Math.min(1, st.kick);
  u.uTime.value = t;
  st.huePhase += dt * (0.08 + st.mean * 0.5 + st.kick * 0.6);
  const hue = 1.07 + Math.sin(st.huePhase * 0.35) * 0.045 * Math.min(1, st.mean * 3 + 0.2);
  u.uHue.value = ((hue % 1) + 1) % 1;
  u.uSpread.value += (Math.min(1, st.mean * 1.6 + st.kick * 0.5) - u.uSpread.value) * 0.08;
  u.uColor.value += ((music ? 1 : 0) - u.uColor.value) * 0.05;

  rot.y += SPHERE_TURN_SPEED * st.speed * dt + st.kick * 0.015;
  rot.x = 0.25 * Math.sin(t * 0.3);
}
