// The shapes of Aurvik's own artwork, as coverage functions of a point. Drawn here from
// plain geometry: the product mark (five rounded equalizer bars), its hover loop and
// start-up animation, the maker's wordmark in a stroke alphabet of our own, and the
// nut-shaped mark of the "For Rust" preset tab.

import { barDistance, clamp01, cover, roundedPolygonDistance, segmentDistance } from './raster.mjs';

/** Bars of the mark on a 144 px canvas: centres, resting heights, width. */
export const MARK = {
  size: 144,
  width: 17,
  centres: [20, 46, 72, 98, 124],
  heights: [50, 88, 122, 78, 40],
};

/** Coverage of the mark at (x, y) on a canvas of `size` px for the given bar heights. */
export function markAlpha(x, y, size, heights, { glow = 0 } = {}) {
  const s = size / MARK.size;
  const r = (MARK.width / 2) * s;
  let d = Infinity;
  MARK.centres.forEach((c, i) => {
    const h = Math.max(MARK.width, heights[i]) * s;
    const mid = size / 2;
    d = Math.min(d, barDistance(x, y, c * s, mid - h / 2, mid + h / 2, r));
  });
  const solid = cover(d);
  if (glow <= 0 || d <= 0) return solid;
  return clamp01(solid + glow * Math.exp(-d / (7 * s)) * (1 - solid));
}

/** The hover loop: a travelling wave over the bars that starts and ends at rest. */
export function loopHeights(t, period) {
  const u = t / period;
  const env = Math.pow(Math.sin(Math.PI * u), 2);
  return MARK.heights.map((h, i) => h + 30 * env * Math.sin(2 * Math.PI * 3 * u - i * 1.1));
}

function easePop(t) {
  const c1 = 1.70158 * 1.25;
  const c3 = c1 + 1;
  const k = t - 1;
  return 1 + c3 * k * k * k + c1 * k * k;
}

/** The start-up mark: bars rise one after another with a small overshoot, then rest. */
export function bootHeights(t) {
  return MARK.heights.map((h, i) => {
    const begin = 0.15 + i * 0.13;
    const p = clamp01((t - begin) / 0.75);
    return p <= 0 ? 0 : h * easePop(p);
  });
}

export function bootBarsVisible(t) {
  return bootHeights(t).map((h) => h > 0);
}

/** Like markAlpha, but a bar that has not risen yet is not drawn at all. */
export function bootAlpha(x, y, size, t) {
  const heights = bootHeights(t);
  const s = size / MARK.size;
  const r = (MARK.width / 2) * s;
  let d = Infinity;
  MARK.centres.forEach((c, i) => {
    const hRaw = heights[i];
    if (hRaw <= 0) return;
    // a bar shorter than its width grows as a dot first
    const h = hRaw * s;
    const w = Math.min(r, h / 2);
    const mid = size / 2;
    d = Math.min(d, barDistance(x, y, c * s, mid - h / 2, mid + h / 2, w));
  });
  if (d === Infinity) return 0;
  const solid = cover(d);
  if (d <= 0) return solid;
  const glow = 0.16 * clamp01((t - 1.1) / 0.6);
  return clamp01(solid + glow * Math.exp(-d / (7 * s)) * (1 - solid));
}

// Stroke alphabet on a cap height of 1: polylines in (x, y), y downward.
function arc(cx, cy, rx, ry, from, to, steps = 18) {
  const pts = [];
  for (let k = 0; k <= steps; k++) {
    const a = from + ((to - from) * k) / steps;
    pts.push([cx + rx * Math.cos(a), cy + ry * Math.sin(a)]);
  }
  return pts;
}
const HALF = Math.PI / 2;
const bowl = [[0, 0], [0.3, 0], ...arc(0.3, 0.27, 0.27, 0.27, -HALF, HALF), [0, 0.54]];

export const LETTERS = {
  P: {
    w: 0.6,
    lines: [
      [
        [0, 0],
        [0, 1],
      ],
      bowl,
    ],
  },
  E: {
    w: 0.56,
    lines: [
      [
        [0.56, 0],
        [0, 0],
        [0, 1],
        [0.56, 1],
      ],
      [
        [0, 0.5],
        [0.46, 0.5],
      ],
    ],
  },
  L: {
    w: 0.52,
    lines: [
      [
        [0, 0],
        [0, 1],
        [0.52, 1],
      ],
    ],
  },
  O: { w: 0.92, lines: [arc(0.46, 0.5, 0.46, 0.5, 0, 2 * Math.PI, 48)] },
  R: {
    w: 0.62,
    lines: [
      [
        [0, 0],
        [0, 1],
      ],
      bowl,
      [
        [0.28, 0.54],
        [0.62, 1],
      ],
    ],
  },
  A: {
    w: 0.82,
    lines: [
      [
        [0, 1],
        [0.41, 0],
        [0.82, 1],
      ],
      [
        [0.17, 0.64],
        [0.65, 0.64],
      ],
    ],
  },
  N: {
    w: 0.7,
    lines: [
      [
        [0, 1],
        [0, 0],
        [0.7, 1],
        [0.7, 0],
      ],
    ],
  },
};

/** Segments of a word set in the stroke alphabet, in pixels. */
export function wordSegments(word, { capHeight, stroke, tracking, left, top }) {
  const segs = [];
  let x = left;
  for (const ch of word) {
    const g = LETTERS[ch];
    if (!g) throw new Error(`no letter ${ch}`);
    for (const line of g.lines) {
      for (let k = 0; k + 1 < line.length; k++) {
        const [ax, ay] = line[k];
        const [bx, by] = line[k + 1];
        segs.push([x + ax * capHeight, top + ay * capHeight, x + bx * capHeight, top + by * capHeight]);
      }
    }
    x += g.w * capHeight + stroke + tracking;
  }
  return { segs, width: x - tracking - stroke - left };
}

export function wordAlpha(segs, stroke) {
  return (x, y) => {
    let d = Infinity;
    for (const [ax, ay, bx, by] of segs) {
      const e = segmentDistance(x, y, ax, ay, bx, by);
      if (e < d) d = e;
    }
    return cover(d - stroke / 2);
  };
}

/** The nut: a rounded hexagon with a round bore and a notch cut into its top face. */
export function nutAlpha(width, height) {
  const cx = width / 2;
  const cy = height / 2;
  const R = Math.min(width, height) / 2 - 4;
  return (x, y) => {
    const hex = roundedPolygonDistance(x, y, cx, cy, 6, R, R * 0.14, Math.PI / 6);
    const dx = x - cx;
    const dy = y - cy;
    const bore = R * 0.36 - Math.sqrt(dx * dx + dy * dy);
    const notch = Math.max(Math.abs(dx) - R * 0.09, cy - R * 0.99 - y, y - (cy - R * 0.52));
    return cover(Math.max(hex, bore, -notch));
  };
}
