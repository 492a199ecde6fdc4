// The curve glide: after a change of the gains the drawing eases from the previous
// target to the new one, written straight into the SVG and the handles so React does
// not render 60 times a second.

import { useLayoutEffect, useRef, type MutableRefObject, type RefObject } from 'react';
import { curvePath, gainToY } from './curve';
import { GLIDE_MS } from './model';

export const PLOT_WIDTH = 1000;
export const PLOT_HEIGHT = 300;

/** Writes the given gains into the plot: every curve path and every band handle. */
export function drawCurve(plot: Element, gains: readonly number[]): void {
  const { line, area } = curvePath(gains, PLOT_WIDTH, PLOT_HEIGHT);
  plot.querySelectorAll('.trace path').forEach((p) => {
    p.setAttribute('d', p.classList.contains('trace-area') ? area : line);
  });
  plot.querySelectorAll<HTMLElement>('.node').forEach((node, i) => {
    const g = gains[i];
    if (g !== undefined) node.style.top = `${gainToY(g)}%`;
  });
}

export function easeGlide(t: number): number {
  return 1 - Math.pow(1 - t, 4);
}

export function useCurveTween(
  gains: readonly number[],
  direct: MutableRefObject<boolean>,
  motion: boolean,
  plot: RefObject<Element | null>,
): readonly number[] {
  const previous = useRef<readonly number[]>(gains);
  const frame = useRef<number | null>(null);
  const key = gains.join(',');

  useLayoutEffect(() => {
    const start = previous.current;
    const target = [...gains];
    previous.current = target;
    if (frame.current !== null) {
      cancelAnimationFrame(frame.current);
      frame.current = null;
    }
    const wasDirect = direct.current;
    direct.current = false;
    const el = plot.current;
    if (!el || wasDirect || !motion || start.length !== target.length || start.join(',') === key) return;

    drawCurve(el, start);
    const began = performance.now();
    const step = (now: number) => {
      const t = Math.min(1, (now - began) / GLIDE_MS);
      const e = easeGlide(t);
      drawCurve(
        el,
        target.map((g, i) => start[i]! + (g - start[i]!) * e),
      );
      frame.current = t < 1 ? requestAnimationFrame(step) : null;
    };
    frame.current = requestAnimationFrame(step);
    // `gains` takes part through its joined key, so an equal new list changes nothing;
    // `direct` and `plot` are refs.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, motion]);

  useLayoutEffect(
    () => () => {
      if (frame.current !== null) cancelAnimationFrame(frame.current);
    },
    [],
  );

  return gains;
}
