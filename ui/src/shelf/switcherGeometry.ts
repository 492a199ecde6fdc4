// Geometry of the preset switcher: two notched cards around a round hub.

export const CARD_HEIGHT = 112;
export const HUB_SIZE = 92;
export const NOTCH_DEPTH = 40;
export const NOTCH_HALF = 15;
export const SWITCHER_HEIGHT = CARD_HEIGHT + 22;
export const COMPACT_BELOW = 360;
export const HUB_TOP = 10;
export const DOTS_TOP = 120;

export type Point = readonly [number, number];

/** The width of each card for a switcher of the given width. */
export function cardWidth(switcherWidth: number): number {
  return Math.max(0, switcherWidth / 2 - HUB_SIZE / 2 - 7);
}

const CORNER_RADII = [20, 14, 8, 8, 14, 20];

/** The six corners of a card's outline; the notch faces the hub. */
export function cardOutline(width: number, side: 'l' | 'r'): Point[] {
  const mid = CARD_HEIGHT / 2;
  const pts: Point[] = [
    [0, 0],
    [width - NOTCH_DEPTH, 0],
    [width, mid - NOTCH_HALF],
    [width, mid + NOTCH_HALF],
    [width - NOTCH_DEPTH, CARD_HEIGHT],
    [0, CARD_HEIGHT],
  ];
  return side === 'l' ? pts : pts.map(([x, y]) => [width - x, y] as Point);
}

const one = (v: number) => v.toFixed(1);

/** A closed path through the points with each corner rounded by a quadratic curve. */
export function roundedPolygonPath(points: readonly Point[], radii: readonly number[]): string {
  const n = points.length;
  let d = '';
  for (let i = 0; i < n; i++) {
    const [x, y] = points[i]!;
    const [px, py] = points[(i - 1 + n) % n]!;
    const [nx, ny] = points[(i + 1) % n]!;
    const toPrev = Math.hypot(px - x, py - y);
    const toNext = Math.hypot(nx - x, ny - y);
    const r = Math.min(radii[i] ?? 0, toPrev / 2, toNext / 2);
    const sx = toPrev === 0 ? x : x + ((px - x) / toPrev) * r;
    const sy = toPrev === 0 ? y : y + ((py - y) / toPrev) * r;
    const ex = toNext === 0 ? x : x + ((nx - x) / toNext) * r;
    const ey = toNext === 0 ? y : y + ((ny - y) / toNext) * r;
    d += `${i === 0 ? 'M' : 'L'}${one(sx)} ${one(sy)}Q${x} ${y} ${one(ex)} ${one(ey)}`;
  }
  return `${d}Z`;
}

export function presetCardPath(width: number, side: 'l' | 'r'): string {
  return roundedPolygonPath(cardOutline(width, side), CORNER_RADII);
}

const BAR_POSITIONS = [0, 1.5, 3, 4.5, 6, 7.5, 9];

function sample(gains: readonly number[], at: number): number {
  const i = Math.floor(at);
  const f = at - i;
  const a = gains[i] ?? 0;
  const b = gains[Math.min(gains.length - 1, i + 1)] ?? a;
  return a + (b - a) * f;
}

/** Heights (0.2..1) of the hub's seven bars from the first preset's curve. */
export function hubBarHeights(gains: readonly number[] | undefined, secondCurrent: boolean): number[] {
  const h =
    !gains || gains.length === 0
      ? BAR_POSITIONS.map(() => 0.42)
      : BAR_POSITIONS.map((p) => Math.min(1, Math.max(0.2, 0.32 + (sample(gains, p) + 4) / 24)));
  return secondCurrent ? h.reverse() : h;
}

export type Current = 'first' | 'second' | 'none';

export interface HubBar {
  scale: string;
  opacity: string;
  delayMs: number;
}

export function hubBars(gains: readonly number[] | undefined, current: Current): HubBar[] {
  return hubBarHeights(gains, current === 'second').map((h, i) => {
    const d = current === 'first' ? i : 6 - i;
    return {
      scale: h.toFixed(3),
      opacity: current === 'none' ? '1' : (1 - (d / 6) * 0.72).toFixed(2),
      delayMs: 45 * (current === 'second' ? i : 6 - i),
    };
  });
}

/** The hub picks the second preset while the first is current, else the first. */
export function hubTarget<T>(presets: readonly T[], firstCurrent: boolean): T | undefined {
  if (presets.length < 2) return firstCurrent ? undefined : presets[0];
  return firstCurrent ? presets[1] : presets[0];
}

/**
 * The running light's angles around the card's centre for points along the outline:
 * unwrapped so each lies within 180° of the one before, and running forward.
 */
export function outlineAngles(points: readonly Point[], width: number): number[] {
  const cx = width / 2;
  const cy = CARD_HEIGHT / 2;
  const out: number[] = [];
  for (const [x, y] of points) {
    let a = (Math.atan2(x - cx, -(y - cy)) * 180) / Math.PI;
    const prev = out[out.length - 1];
    if (prev !== undefined) {
      while (a - prev > 180) a -= 360;
      while (a - prev < -180) a += 360;
    }
    out.push(a);
  }
  if (out.length > 1 && out[out.length - 1]! < out[0]!) out.reverse();
  return out;
}

/** Keyframes of "--rp-a": the angles less 358°, so the loop joins without a jump. */
export function outlineKeyframes(angles: readonly number[]): string[] {
  return angles.map((a) => `${(a - 358).toFixed(2)}deg`);
}
