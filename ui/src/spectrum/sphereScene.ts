// The one WebGL scene of the spectrum sphere: 9000 points near a sphere, each moved by
// one of 64 bands. Built once for the page's life (ahead of time when the browser is
// idle) and lent to whichever sphere is mounted, so revisiting the page never makes a
// second WebGL context.

import {
  AdditiveBlending,
  BufferGeometry,
  Float32BufferAttribute,
  PerspectiveCamera,
  Points,
  Scene,
  ShaderMaterial,
  WebGLRenderer,
  type IUniform,
} from 'three';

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

export interface SphereScene {
  renderer: WebGLRenderer;
  canvas: HTMLCanvasElement;
  scene: Scene;
  camera: PerspectiveCamera;
  points: Points;
  /** The smoothed levels 0..1; the same array as `uLevels`' value. */
  levels: Float32Array;
  uniforms: SphereUniforms;
  pixelRatio: number;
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

/** Builds the scene; throws when the browser gives no WebGL. */
export function createSphereScene(): SphereScene {
  const canvas = document.createElement('canvas');
  const renderer = new WebGLRenderer({ canvas, antialias: false, alpha: true, powerPreference: 'low-power' });
  const pixelRatio = Math.min(window.devicePixelRatio || 1, SPHERE_PIXEL_RATIO_CAP);
  renderer.setPixelRatio(pixelRatio);
  renderer.setClearColor(0x000000, 0);
  canvas.style.width = '100%';
  canvas.style.height = '100%';
  canvas.style.display = 'block';

  const scene = new Scene();
  const camera = new PerspectiveCamera(45, 1, 0.1, 100);
  camera.position.set(0, 0, 36);
  camera.lookAt(0, 0, 0);

  const cloud = buildPointCloud();
  const geometry = new BufferGeometry();
  geometry.setAttribute('position', new Float32BufferAttribute(cloud.position, 3));
  geometry.setAttribute('aBand', new Float32BufferAttribute(cloud.band, 1));
  geometry.setAttribute('aSeed', new Float32BufferAttribute(cloud.seed, 1));

  const levels = new Float32Array(SPHERE_BANDS);
  const uniforms: SphereUniforms = {
    uLevels: { value: levels },
    uTime: { value: 0 },
    uScale: { value: 1.25 * pixelRatio },
    uKick: { value: 0 },
    uHue: { value: 0.075 },
    uColor: { value: 0 },
    uSpread: { value: 0 },
    uPower: { value: 1 },
    uDir: { value: 1 },
  };
  const material = new ShaderMaterial({
    uniforms: uniforms as unknown as Record<string, IUniform>,
    vertexShader: SPHERE_VERTEX_SHADER,
    fragmentShader: SPHERE_POINT_SHADER,
    transparent: true,
    depthWrite: false,
    blending: AdditiveBlending,
  });
  const points = new Points(geometry, material);
  scene.add(points);
  return { renderer, canvas, scene, camera, points, levels, uniforms, pixelRatio };
}

let shared: SphereScene | null = null;

/** The shared scene, built on first need. */
export function sphereScene(): SphereScene {
  if (shared === null) shared = createSphereScene();
  return shared;
}

export const PREWARM_DELAY_MS = 4000;
export const PREWARM_IDLE_TIMEOUT_MS = 2000;

/**
 * Builds the shared scene ahead of the first visit, while the browser idles, so that
 * opening the page does not stall on shader compilation. A failure here is left for
 * the sphere's own mount to meet (and show through its boundary).
 */
export function schedulePrewarm(): void {
  setTimeout(() => {
    const build = () => {
      try {
        if (shared === null) {
          const s = sphereScene();
          s.renderer.compile(s.scene, s.camera);
        }
      } catch {
        // the sphere tries again when it mounts
      }
    };
    if (typeof window.requestIdleCallback === 'function')
      window.requestIdleCallback(build, { timeout: PREWARM_IDLE_TIMEOUT_MS });
    else build();
  }, PREWARM_DELAY_MS);
}
