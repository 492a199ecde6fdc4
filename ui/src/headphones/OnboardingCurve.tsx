// The small picture of a preset's curve on its card in the first-run guide, with the
// twenty bars behind it that the sample player moves.

export interface OnboardingCurveProps {
  id: string;
  gains: readonly number[];
  bar(index: number): (el: Element | null) => void;
}

const W = 300;
const H = 150;
const BARS = 20;

export function curvePoints(gains: readonly number[]): { x: number; y: number }[] {
  const n = gains.length;
  return gains.map((g, i) => ({
    x: 18 + (n > 1 ? i / (n - 1) : 0) * 264,
    y: 63 - (Math.min(18, Math.max(-18, g)) / 18) * 45,
  }));
}

const f = (v: number) => Number(v.toFixed(2));

export function curvePath(gains: readonly number[]): string {
  const pts = curvePoints(gains);
  if (pts.length === 0) return '';
  const first = pts[0]!;
  let d = `M0 ${f(first.y)} L${f(first.x)} ${f(first.y)}`;
  for (let i = 1; i < pts.length; i++) {
    const a = pts[i - 1]!;
    const b = pts[i]!;
    const mx = (a.x + b.x) / 2;
    d += ` C${f(mx)} ${f(a.y)} ${f(mx)} ${f(b.y)} ${f(b.x)} ${f(b.y)}`;
  }
  return `${d} L${W} ${f(pts[pts.length - 1]!.y)}`;
}

export interface CurveBar {
  x: number;
  y: number;
  width: number;
  height: number;
  delay: string;
  duration: string;
}

export function curveBars(gains: readonly number[]): CurveBar[] {
  const n = gains.length;
  const w = 284 / BARS;
  return Array.from({ length: BARS }, (_, k) => {
    const g = gains[Math.min(n - 1, Math.round((k / 19) * (n - 1)))] ?? 0;
    const h = 70 * (0.35 + (Math.max(0, g + 18) / 36) * 0.65);
    return {
      x: 8 + k * w + 1.5,
      y: H - h,
      width: w - 3,
      height: h,
      delay: `${(-((k * 0.37) % 1.6)).toFixed(2)}s`,
      duration: `${(1.1 + ((7 * k) % 5) * 0.17).toFixed(2)}s`,
    };
  });
}

export function OnboardingCurve({ id, gains, bar }: OnboardingCurveProps) {
  const pts = curvePoints(gains);
  const line = curvePath(gains);
  const peak = pts.reduce((best, p) => (p.y < best.y ? p : best), pts[0] ?? { x: 0, y: 0 });
  const grad = `onb-g-${id}`;
  return (
    <svg className="onb-curve" viewBox={`0 0 ${W} ${H}`} preserveAspectRatio="none" aria-hidden="true">
      <defs>
        <linearGradient id={grad} x1="0" y1="0" x2="0" y2="1">
          <stop offset="0" stopColor="#fff" stopOpacity="0.2" />
          <stop offset="1" stopColor="#fff" stopOpacity="0" />
        </linearGradient>
      </defs>
      {curveBars(gains).map((b, k) => (
        <rect
          key={k}
          ref={bar(k)}
          className="onb-curve__bar"
          x={b.x}
          y={b.y}
          width={b.width}
          height={b.height}
          rx={2}
          style={{ animationDelay: b.delay, animationDuration: b.duration }}
        />
      ))}
      <path className="onb-curve__fill" d={`${line} L${W} ${H} L0 ${H} Z`} fill={`url(#${grad})`} />
      <path className="onb-curve__line" d={line} pathLength={1} vectorEffect="non-scaling-stroke" />
      <circle className="onb-curve__peak" cx={peak.x} cy={peak.y} r={4} />
    </svg>
  );
}
