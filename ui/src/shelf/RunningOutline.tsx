// A light that runs around the current card's outline at an even pace: the angle of a
// conic gradient is animated through the angles of evenly spaced outline points, and
// the outline's stroke masks it.

import { useEffect, useRef } from 'react';
import { canAnimate } from '../shell/motion';
import { CARD_HEIGHT, outlineAngles, outlineKeyframes, type Point } from './switcherGeometry';

export const RUN_MS = 3600;
const SAMPLES = 96;

function strokeMask(width: number, path: string): string {
  const svg =
    `<svg xmlns='http://www.w3.org/2000/svg' viewBox='-4 -4 ${width + 8} ${CARD_HEIGHT + 8}' ` +
    `width='${width + 8}' height='${CARD_HEIGHT + 8}'><path d='${path}' fill='none' stroke='#000' stroke-width='2'/></svg>`;
  return `url("data:image/svg+xml,${encodeURIComponent(svg)}")`;
}

export function RunningOutline({ width, path }: { width: number; path: string }) {
  const box = useRef<HTMLDivElement>(null);
  const outline = useRef<SVGPathElement>(null);

  useEffect(() => {
    const el = box.current;
    const p = outline.current;
    if (!el || !p || !canAnimate(el)) return;
    let anim: Animation | undefined;
    try {
      const length = p.getTotalLength();
      const pts: Point[] = [];
      for (let k = 0; k <= SAMPLES; k++) {
        const q = p.getPointAtLength((k / SAMPLES) * length);
        pts.push([q.x, q.y]);
      }
      const frames = outlineKeyframes(outlineAngles(pts, width)).map((a) => ({ '--rp-a': a }));
      anim = el.animate(frames as unknown as Keyframe[], { duration: RUN_MS, iterations: Infinity, easing: 'linear' });
    } catch {
      // a still outline is the fallback
    }
    return () => anim?.cancel();
  }, [width, path]);

  const mask = strokeMask(width, path);
  return (
    <div ref={box} className="rp-run" style={{ maskImage: mask, WebkitMaskImage: mask }} aria-hidden="true">
      <svg viewBox={`-4 -4 ${width + 8} ${CARD_HEIGHT + 8}`} width={width + 8} height={CARD_HEIGHT + 8}>
        <path ref={outline} d={path} fill="none" />
      </svg>
    </div>
  );
}
