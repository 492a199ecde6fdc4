// A preset's curve in small: one line, scaled to the preset's own largest gain.

import { curvePath } from '../eq/curve';

export function miniRange(gains: readonly number[]): number {
  return 1.25 * Math.max(4, ...gains.map((g) => Math.abs(g)));
}

export function MiniCurve({ gains }: { gains: readonly number[] }) {
  const { line } = curvePath(gains, 100, 60, miniRange(gains));
  return (
    <svg className="mini" viewBox="0 0 100 60" preserveAspectRatio="none" aria-hidden="true">
      <path d={line} fill="none" vectorEffect="non-scaling-stroke" />
    </svg>
  );
}
