// Where the page gets the shared sphere scene: the 3D library is loaded on first need
// (or by the prewarm while the browser idles), then the scene is built once.

import type { SphereScene } from './sphereGl';

export type { SphereScene };

let shared: SphereScene | null = null;
let pending: Promise<SphereScene> | null = null;

/** The shared scene, if it has been built. */
export function builtSphereScene(): SphereScene | null {
  return shared;
}

/** The shared scene, built on first need; rejects when WebGL is not available (and tries again next time). */
export function loadSphereScene(): Promise<SphereScene> {
  if (shared) return Promise.resolve(shared);
  pending ??= import('./sphereGl')
    .then((m) => {
      shared ??= m.createSphereScene();
      shared.renderer.compile(shared.scene, shared.camera);
      return shared;
    })
    .finally(() => {
      pending = null;
    });
  return pending;
}

export const PREWARM_DELAY_MS = 4000;
export const PREWARM_IDLE_TIMEOUT_MS = 2000;

/**
 * Builds the shared scene ahead of the first visit, while the browser idles, so that
 * opening the page does not stall on loading and shader compilation. A failure here
 * is left for the sphere's own mount to meet (and show through its boundary).
 */
export function schedulePrewarm(): void {
  setTimeout(() => {
    const build = () => void loadSphereScene().catch(() => {});
    if (typeof window.requestIdleCallback === 'function')
      window.requestIdleCallback(build, { timeout: PREWARM_IDLE_TIMEOUT_MS });
    else build();
  }, PREWARM_DELAY_MS);
}
