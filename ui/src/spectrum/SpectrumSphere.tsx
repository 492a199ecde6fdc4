// The spectrum sphere: borrows the shared scene's canvas while mounted and draws the
// live levels into it at most 55 times a second, only while it is on screen and the
// document is visible. Every per-frame value goes through refs and uniforms; React
// renders this component only when its properties change.

import { useEffect, useRef, useState } from 'react';
import { initialFrameState, stepSphere } from './sphereFrame';
import { loadSphereScene, type SphereScene } from './sphereLoader';
import { SPHERE_FPS_CAP } from './sphereScene';

export type SphereColor = 'white' | 'music';

export interface SpectrumSphereProps {
  levels: Uint8Array;
  on: boolean;
  color?: SphereColor;
}

const MIN_FRAME_MS = 1000 / SPHERE_FPS_CAP;

export function SpectrumSphere({ levels, on, color = 'white' }: SpectrumSphereProps) {
  const box = useRef<HTMLDivElement>(null);
  const live = useRef({ levels, on, color });
  live.current = { levels, on, color };
  const [scene, setScene] = useState<SphereScene | null>(null);
  const [failed, setFailed] = useState(false);

  useEffect(() => {
    let alive = true;
    loadSphereScene().then(
      (s) => {
        if (alive) setScene(s);
      },
      // No WebGL is a machine without the graphics, not a fault of the page: the
      // sphere's place stays empty, as the effect boundary would leave it, but
      // without an error report for something nobody can mend.
      (e: unknown) => {
        console.warn('effect off:', e);
        if (alive) setFailed(true);
      },
    );
    return () => {
      alive = false;
    };
  }, []);

  useEffect(() => {
    const el = box.current;
    const s = scene;
    if (!el || !s) return;
    el.appendChild(s.canvas);
    const u = s.uniforms;
    u.uPower.value = live.current.on ? 1 : 0;
    u.uColor.value = live.current.color === 'music' ? 1 : 0;
    s.levels.fill(0);

    const size = () => {
      const w = Math.max(1, el.clientWidth);
      const h = Math.max(1, el.clientHeight);
      s.renderer.setSize(w, h, false);
      s.camera.aspect = w / h;
      s.camera.updateProjectionMatrix();
    };
    size();
    const resize = new ResizeObserver(size);
    resize.observe(el);
    let onScreen = true;
    const seen = new IntersectionObserver((entries) => {
      for (const e of entries) onScreen = e.isIntersecting;
    });
    seen.observe(el);

    const st = initialFrameState();
    const rot = s.points.rotation;
    // Frames are due every 1000/55 ms on a running schedule rather than "that long
    // after the last one": on a 60 Hz display the latter would draw every other frame.
    let due = 0;
    let frame = requestAnimationFrame(function draw(now: number) {
      frame = requestAnimationFrame(draw);
      if (!onScreen || document.hidden) return;
      if (now < due) return;
      due = Math.max(due + MIN_FRAME_MS, now - MIN_FRAME_MS);
      const p = live.current;
      stepSphere(st, u, rot, p.levels, p.on, p.color === 'music', now);
      s.renderer.render(s.scene, s.camera);
    });

    return () => {
      cancelAnimationFrame(frame);
      resize.disconnect();
      seen.disconnect();
      if (s.canvas.parentNode === el) el.removeChild(s.canvas);
    };
  }, [scene]);

  if (failed) return null;
  return <div ref={box} className="sphere" aria-hidden="true" />;
}
