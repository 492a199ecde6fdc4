// The spectrum sphere's point cloud: 9000 points near a sphere, each moved by one of
// 64 bands, with the shaders that draw them. The WebGL scene itself (and the 3D
// library under it) is in sphereGl.ts, loaded on first need.

export const SPHERE_POINTS = 9000;
export const SPHERE_BANDS = 64;
export const SPHERE_RADIUS = 10;
/** Radians per second at the base tempo. */
export const SPHERE_TURN_SPEED = 0.55;
export const SPHERE_FPS_CAP = 55;
export const SPHERE_PIXEL_RATIO_CAP = 1.5;
const LEHMER_SEED = 7;

export interface SphereUniforms {
  uLevels: { value: Float32Array };
  uTime: { value: number };
  uScale: { value: number };
  uKick: { value: number };
  uHue: { value: number };
  uColor: { value: number };
  uSpread: { value: number };
  uPower: { value: number };
  uDir: { value: number };
}

/** The uniforms as a new scene starts them; the smoothed levels are `uLevels`' own array. */
export function initialUniforms(pixelRatio: number): SphereUniforms {
  return {
    uLevels: { value: new Float32Array(SPHERE_BANDS) },
    uTime: { value: 0 },
    uScale: { value: 1.25 * pixelRatio },
    uKick: { value: 0 },
    uHue: { value: 0.075 },
    uColor: { value: 0 },
    uSpread: { value: 0 },
    uPower: { value: 1 },
    uDir: { value: 1 },
  };
}

/** A Lehmer sequence: every call gives the next value in 0..1. */
export function lehmer(seed = LEHMER_SEED): () => number {
  let state = seed;
  return () => {
    state = (state * 16807) % 2147483647;
    return state / 2147483647;
  };
}

/** Patch centres on a Fibonacci sphere, y up, as x, y, z triples. */
export function patchCentres(count = SPHERE_BANDS): Float64Array {
  const out = new Float64Array(count * 3);
  for (let i = 0; i < count; i++) {
    const theta = Math.acos(1 - (2 * (i + 0.5)) / count);
    const phi = Math.PI * (1 + Math.sqrt(5)) * i;
    out[i * 3] = Math.sin(theta) * Math.cos(phi);
    out[i * 3 + 1] = Math.cos(theta);
    out[i * 3 + 2] = Math.sin(theta) * Math.sin(phi);
  }
  return out;
}

/** The band a patch shows: neighbouring bands land far apart on the sphere. */
export function patchBand(patch: number): number {
  return (patch * 37) % SPHERE_BANDS;
}

/** The patch whose centre lies nearest a direction (largest dot product; first on a tie). */
export function nearestPatch(centres: Float64Array, x: number, y: number, z: number): number {
  let best = 0;
  let bestDot = -Infinity;
  for (let i = 0; i * 3 < centres.length; i++) {
    const d = centres[i * 3]! * x + centres[i * 3 + 1]! * y + centres[i * 3 + 2]! * z;
    if (d > bestDot) {
      bestDot = d;
      best = i;
    }
  }
  return best;
}

export interface PointCloud {
  position: Float32Array;
  band: Float32Array;
  seed: Float32Array;
}

/** The seeded cloud: the same 9000 points, bands and seeds on every build. */
export function buildPointCloud(count = SPHERE_POINTS): PointCloud {
  const rand = lehmer();
  const centres = patchCentres();
  const position = new Float32Array(count * 3);
  const band = new Float32Array(count);
  const seed = new Float32Array(count);
  for (let k = 0; k < count; k++) {
    const theta = rand() * Math.PI;
    const phi = rand() * 2 * Math.PI;
    const u = rand();
    const radius = SPHERE_RADIUS * (0.95 + u * u * 0.08);
    seed[k] = rand();
    const x = Math.sin(theta) * Math.cos(phi);
    const y = Math.cos(theta);
    const z = Math.sin(theta) * Math.sin(phi);
    position[k * 3] = radius * x;
    position[k * 3 + 1] = radius * y;
    position[k * 3 + 2] = radius * z;
    band[k] = patchBand(nearestPatch(centres, x, y, z));
  }
  return { position, band, seed };
}

export const SPHERE_VERTEX_SHADER = /* glsl */ `
uniform float uLevels[64];
uniform float uTime;
uniform float uScale;
uniform float uKick;
uniform float uHue;
uniform float uColor;
uniform float uSpread;
uniform float uPower;
uniform float uDir;
attribute float aBand;
attribute float aSeed;
varying vec4 vColor;

vec3 hsv2rgb(vec3 c) {
  vec3 p = abs(fract(c.xxx + vec3(1.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0);
  return c.z * mix(vec3(1.0), clamp(p - 1.0, 0.0, 1.0), c.y);
}

void main() {
  float f = uLevels[int(aBand + 0.5)];
  vec3 n = normalize(position);
  float rise = f * (0.2 + fract(aSeed * 17.3) * 0.18);
  float shimmer = sin(uTime * 3.0 + aSeed * 60.0) * f * 0.06;
  vec3 p = position * (1.0 + uKick * 0.08) + n * 10.0 * (rise + shimmer);

  float d = (0.5 - 0.5 * n.y) * 0.35;
  float w = clamp((uPower - d) / 0.65, 0.0, 1.0);
  float e = w * w * (3.0 - 2.0 * w);
  p *= (0.86 + 0.14 * e) + sin(3.14159265 * w) * 0.035 * uDir;

  gl_Position = projectionMatrix * modelViewMatrix * vec4(p, 1.0);
  float s3 = fract(aSeed * 43.7);
  gl_PointSize = uScale * (0.7 + s3 * s3 * s3 * 1.6) * (1.0 + f * 0.9);
  float alpha = (0.14 + fract(aSeed * 91.3) * 0.5) * (1.0 + 2.0 * f + 0.5 * uKick) * (0.55 + 0.45 * e);

  float y = (modelMatrix * vec4(p, 1.0)).y / 10.0;
  float cap = smoothstep(-0.25 - 0.55 * uSpread, 0.85, y);
  vec3 tint = hsv2rgb(vec3(fract(uHue + 0.04 * f), 0.78 - 0.25 * f, 1.0));
  vec3 c = mix(vec3(1.0), tint, cap);
  vColor = vec4(mix(vec3(1.0), c, uColor), alpha);
}
`;

export const SPHERE_POINT_SHADER = /* glsl */ `
varying vec4 vColor;

void main() {
  float r = length(gl_PointCoord - vec2(0.5));
  if (r > 0.5) discard;
  float u = 1.0 - 2.0 * r;
  float s = u * u * (3.0 - 2.0 * u);
  gl_FragColor = vec4(vColor.rgb, vColor.a * s);
}
`;
