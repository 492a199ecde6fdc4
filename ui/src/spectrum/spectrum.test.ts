import { describe, expect, it } from 'vitest';
import { initialFrameState, stepSphere } from './sphereFrame';
import {
  buildPointCloud,
  lehmer,
  nearestPatch,
  patchBand,
  patchCentres,
  initialUniforms,
  SPHERE_POINTS,
  type SphereUniforms,
} from './sphereScene';
import { copyLevels, syntheticLevels } from './useSpectrum';

describe('spectrum events', () => {
  it.each([
    ['a full event', Array.from({ length: 64 }, (_, i) => i * 4), (i: number) => i * 4],
    ['a short event: the missing bands read 0', [10, 20, 30], (i: number) => [10, 20, 30][i] ?? 0],
    ['a long event: the extra values are ignored', Array.from({ length: 100 }, () => 7), () => 7],
    [
      'NaN, infinities and negatives read 0',
      [NaN, Infinity, -Infinity, -5, null, 'x', {}, 3.9],
      (i: number) => (i === 7 ? 3 : 0),
    ],
    [
      'values over a byte are clamped, not wrapped',
      [256, 300, 1e9, 255, 254.7],
      (i: number) => [255, 255, 255, 255, 254][i] ?? 0,
    ],
  ])('%s', (_, payload, expected) => {
    const out = new Uint8Array(64).fill(99);
    copyLevels(payload, out);
    expect(Array.from(out)).toEqual(Array.from({ length: 64 }, (_, i) => expected(i)));
  });

  it('anything but a list leaves the levels as they were', () => {
    const out = new Uint8Array(64).fill(42);
    for (const p of [null, undefined, 12, 'loud', { 0: 255 }]) copyLevels(p, out);
    expect(out.every((v) => v === 42)).toBe(true);
  });

  it('the synthetic spectrum clamps its bass pulse at full scale instead of wrapping', () => {
    const out = new Uint8Array(64);
    // sin(7.5 p) = 1: the pulse is at its peak and lifts the low bands past 1.0
    syntheticLevels(Math.PI / 15, out);
    for (let h = 0; h < 12; h++) expect(out[h]).toBeGreaterThanOrEqual(183); // 0.12 + 0.6 at least
    expect(Array.from(out.slice(0, 12))).toContain(255);
    // above the pulse's bands the level stays within its own 0.12..0.82 range
    for (let h = 12; h < 64; h++) {
      expect(out[h]).toBeGreaterThanOrEqual(30);
      expect(out[h]).toBeLessThanOrEqual(209);
    }
  });
});

describe('the point cloud', () => {
  it('draws from a Lehmer sequence seeded with 7', () => {
    const r = lehmer();
    const m = 2147483647;
    expect(r()).toBe(117649 / m);
    expect(r()).toBe(((117649 * 16807) % m) / m);
    const again = lehmer();
    expect(again()).toBe(117649 / m);
  });

  it.each([
    [0, 0],
    [1, 37],
    [2, 10],
    [63, 27],
  ])('patch %i shows band %i', (patch, band) => {
    expect(patchBand(patch)).toBe(band);
  });

  it('scatters every band onto exactly one patch', () => {
    const bands = new Set(Array.from({ length: 64 }, (_, i) => patchBand(i)));
    expect(bands.size).toBe(64);
  });

  it('places the patch centres on the unit sphere from the top down', () => {
    const c = patchCentres();
    for (let i = 0; i < 64; i++) expect(Math.hypot(c[i * 3]!, c[i * 3 + 1]!, c[i * 3 + 2]!)).toBeCloseTo(1, 9);
    expect(c[1]).toBeCloseTo(1 - 1 / 64, 9);
    expect(c[63 * 3 + 1]).toBeCloseTo(-(1 - 1 / 64), 9);
    // straight up is nearest the first centre; on a tie the first centre wins
    expect(nearestPatch(c, 0, 1, 0)).toBe(0);
    expect(nearestPatch(new Float64Array([1, 0, 0, 1, 0, 0]), 1, 0, 0)).toBe(0);
  });

  it('gives every point the band of its nearest patch, on or just outside the sphere, the same at every build', () => {
    const cloud = buildPointCloud();
    expect(cloud.band.length).toBe(SPHERE_POINTS);
    const c = patchCentres();
    for (let k = 0; k < SPHERE_POINTS; k += 97) {
      const x = cloud.position[k * 3]!;
      const y = cloud.position[k * 3 + 1]!;
      const z = cloud.position[k * 3 + 2]!;
      const r = Math.hypot(x, y, z);
      expect(r).toBeGreaterThanOrEqual(9.5 - 1e-4);
      expect(r).toBeLessThanOrEqual(10.3 + 1e-4);
      expect(cloud.band[k]).toBe(patchBand(nearestPatch(c, x / r, y / r, z / r)));
      expect(cloud.seed[k]).toBeGreaterThan(0);
      expect(cloud.seed[k]).toBeLessThan(1);
    }
    const again = buildPointCloud();
    expect(Buffer.from(again.position.buffer).equals(Buffer.from(cloud.position.buffer))).toBe(true);
    expect(Buffer.from(again.band.buffer).equals(Buffer.from(cloud.band.buffer))).toBe(true);
  });
});

const uniforms = () => initialUniforms(1);

/** Runs `frames` drawn frames 1/55 s apart from `start` (ms). */
function run(
  frames: number,
  levels: ArrayLike<number>,
  on: boolean,
  opts: { u?: SphereUniforms; st?: ReturnType<typeof initialFrameState>; music?: boolean; start?: number } = {},
) {
  const u = opts.u ?? uniforms();
  const st = opts.st ?? initialFrameState();
  const rot = { x: 0, y: 0 };
  let now = opts.start ?? (st.lastFrame || 1000);
  for (let f = 0; f < frames; f++) {
    now += 1000 / 55;
    stepSphere(st, u, rot, levels, on, opts.music ?? false, now);
  }
  return { u, st, rot, now };
}

describe('a frame of the sphere', () => {
  it('never lets the automatic gain fall under 0.25, so a quiet signal never reaches full height', () => {
    const quiet = new Uint8Array(64).fill(63);
    const { u, st } = run(3000, quiet, true);
    expect(st.gain).toBe(0.25);
    expect(Math.max(...u.uLevels.value)).toBeCloseTo(63 / 255 / 0.25, 3);
    expect(Math.max(...u.uLevels.value)).toBeLessThan(1);
  });

  it('lets the gain decay by 0.3 % a frame after a loud passage', () => {
    const loud = new Uint8Array(64).fill(255);
    const a = run(10, loud, true);
    expect(a.st.gain).toBe(1);
    const half = new Uint8Array(64).fill(100);
    run(1, half, true, { u: a.u, st: a.st });
    expect(a.st.gain).toBeCloseTo(0.997, 6);
  });

  it('with the equalizer off lets the levels decay by 15 % a frame and shrinks within 0.9 s', () => {
    const loud = new Uint8Array(64).fill(200);
    const a = run(30, loud, true);
    const before = a.u.uLevels.value[5]!;
    run(1, loud, false, { u: a.u, st: a.st });
    expect(a.u.uLevels.value[5]).toBeCloseTo(before * 0.85, 5);
    expect(a.u.uDir.value).toBe(0);
    // 0.9 s at 55 frames a second, and a frame to spare for the snap
    run(50, loud, false, { u: a.u, st: a.st });
    expect(a.u.uPower.value).toBe(0);
    run(1, loud, true, { u: a.u, st: a.st });
    expect(a.u.uDir.value).toBe(1);
    expect(a.u.uPower.value).toBeCloseTo(1 / 55 / 0.9, 5);
  });

  it('kicks on a rise of the low bands and lets the kick fall to 2 % a second', () => {
    const silent = new Uint8Array(64);
    const a = run(20, silent, true);
    const hit = new Uint8Array(64);
    hit.fill(255, 0, 12);
    run(1, hit, true, { u: a.u, st: a.st });
    const k = a.st.kick;
    expect(k).toBeGreaterThan(1);
    expect(a.u.uKick.value).toBe(1);
    expect(a.st.lastBeat).toBeGreaterThan(0);
    const beat = a.st.lastBeat;
    // a second hit within 0.24 s does not count as a beat
    run(3, silent, true, { u: a.u, st: a.st });
    run(1, hit, true, { u: a.u, st: a.st });
    expect(a.st.lastBeat).toBe(beat);
    const quiet = run(55, silent, true, { u: a.u, st: a.st });
    expect(quiet.st.kick).toBeLessThan(0.05 * k);
  });

  it('turns at the base speed without music and glides into the colour mode', () => {
    const a = run(55, new Uint8Array(64), true, { music: true });
    expect(a.rot.y).toBeCloseTo(0.55, 2);
    expect(a.u.uColor.value).toBeGreaterThan(0.9);
    expect(a.u.uHue.value).toBeGreaterThanOrEqual(0);
    expect(a.u.uHue.value).toBeLessThan(1);
  });
});
