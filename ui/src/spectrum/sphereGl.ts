// The one WebGL scene of the spectrum sphere, on the 3D library. Built once for the
// page's life (ahead of time when the browser is idle) and lent to whichever sphere
// is mounted, so revisiting the page never makes a second WebGL context. This module
// and the library come as a chunk of their own that the page loads on first need.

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
import {
  buildPointCloud,
  initialUniforms,
  SPHERE_PIXEL_RATIO_CAP,
  SPHERE_POINT_SHADER,
  SPHERE_VERTEX_SHADER,
  type SphereUniforms,
} from './sphereScene';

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

/** Builds the scene; throws when the browser gives no WebGL. */
export function createSphereScene(): SphereScene {
  const canvas = document.createElement('canvas');
  // Asked first, so that a machine without WebGL 2 is told by this error alone and
  // not also by the library's own console errors.
  const context = canvas.getContext('webgl2', { antialias: false, alpha: true, powerPreference: 'low-power' });
  if (!context) throw new Error('WebGL 2 is not available');
  const renderer = new WebGLRenderer({ canvas, context, antialias: false, alpha: true, powerPreference: 'low-power' });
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

  const uniforms = initialUniforms(pixelRatio);
  const levels = uniforms.uLevels.value;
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
