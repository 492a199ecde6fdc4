// Pictures for the promotion page, drawn here from value noise: three landscapes
// (summer, winter, desert), the same first-person view through a holo sight with a
// stock reticle and with a dark overlay, and the maker's mark.

import { clamp01 } from './raster.mjs';

function hash(x, y, seed) {
  let h = (x * 374761393 + y * 668265263 + seed * 982451653) | 0;
  h = Math.imul(h ^ (h >>> 13), 1274126177);
  return ((h ^ (h >>> 16)) >>> 0) / 4294967295;
}
function noise(x, y, seed) {
  const xi = Math.floor(x);
  const yi = Math.floor(y);
  const fx = x - xi;
  const fy = y - yi;
  const u = fx * fx * (3 - 2 * fx);
  const v = fy * fy * (3 - 2 * fy);
  const a = hash(xi, yi, seed);
  const b = hash(xi + 1, yi, seed);
  const c = hash(xi, yi + 1, seed);
  const d = hash(xi + 1, yi + 1, seed);
  return a + (b - a) * u + (c - a) * v + (a - b - c + d) * u * v;
}
export function fbm(x, y, seed, octaves = 5) {
  let s = 0;
  let amp = 0.5;
  for (let o = 0; o < octaves; o++) {
    s += amp * noise(x, y, seed + o * 17);
    x = x * 2.03 + 11.7;
    y = y * 2.03 + 3.1;
    amp /= 2;
  }
  return s;
}
const mix = (a, b, t) => a.map((v, i) => v + (b[i] - v) * t);
const hex = (h) => [
  parseInt(h.slice(1, 3), 16) / 255,
  parseInt(h.slice(3, 5), 16) / 255,
  parseInt(h.slice(5, 7), 16) / 255,
];

export const SEASONS = {
  summer: {
    sky: ['#4f8fd6', '#cfe4f2'],
    sun: '#fff6d8',
    far: '#7d9bb0',
    mid: '#4f7a4a',
    near: '#35562f',
    ground: ['#5f8a3c', '#3d5e2a'],
    seed: 3,
  },
  winter: {
    sky: ['#8fa7c2', '#e6edf3'],
    sun: '#ffffff',
    far: '#b9c8d6',
    mid: '#dfe7ee',
    near: '#9fb2c2',
    ground: ['#f1f5f8', '#c9d5df'],
    seed: 11,
  },
  desert: {
    sky: ['#d88a4a', '#f5d9a8'],
    sun: '#fff1c9',
    far: '#c79a6a',
    mid: '#d9a86a',
    near: '#b97f45',
    ground: ['#e2b878', '#c08a50'],
    seed: 23,
  },
};

/** A landscape's colour at (x, y) in a w x h picture. */
export function landscapeAt(season, w, h) {
  const s = SEASONS[season];
  const sky0 = hex(s.sky[0]);
  const sky1 = hex(s.sky[1]);
  const layers = [
    { base: 0.5, amp: 0.16, freq: 3, col: hex(s.far), fade: 0.55 },
    { base: 0.6, amp: 0.12, freq: 5, col: hex(s.mid), fade: 0.25 },
    { base: 0.72, amp: 0.08, freq: 8, col: hex(s.near), fade: 0 },
  ];
  const g0 = hex(s.ground[0]);
  const g1 = hex(s.ground[1]);
  const sun = hex(s.sun);
  return (x, y) => {
    const u = x / w;
    const v = y / h;
    let c = mix(sky0, sky1, clamp01(v / 0.6));
    const sd = Math.hypot(u - 0.72, (v - 0.22) * (h / w) * 1.8);
    c = mix(c, sun, clamp01(Math.exp(-sd * 18)) * 0.9);
    const cloud = clamp01((fbm(u * 4, v * 9, s.seed + 5) - 0.55) * 3) * clamp01(1 - v / 0.45);
    c = mix(c, [1, 1, 1], cloud * 0.6);
    for (const L of layers) {
      const ridge =
        L.base -
        L.amp *
          (season === 'desert' ? 0.5 + 0.5 * Math.sin(u * L.freq * 2.1 + s.seed) : fbm(u * L.freq, L.freq, s.seed));
      if (v > ridge) {
        const tex = fbm(u * 40, v * 40, s.seed + 9, 3);
        c = mix(L.col, sky1, L.fade * (1 - clamp01((v - ridge) * 4)));
        c = c.map((k) => k * (0.85 + 0.3 * tex));
      }
    }
    if (v > 0.8) {
      const t = clamp01((v - 0.8) / 0.2);
      const tex = fbm(u * 60, v * 30, s.seed + 13, 3);
      c = mix(
        c,
        mix(g0, g1, t).map((k) => k * (0.8 + 0.4 * tex)),
        clamp01((v - 0.8) * 12),
      );
    }
    return c;
  };
}

/** The holo-sight view: a landscape behind a sight whose reticle sits 50 % across, 47 % down. */
export function holoAt(w, h, after) {
  const land = landscapeAt('summer', w, h);
  const cx = 0.5 * w;
  const cy = 0.47 * h;
  const winW = 0.2 * w;
  const winH = 0.16 * h;
  return (x, y) => {
    let c = land(x, y);
    const dx = Math.abs(x - cx);
    const dy = Math.abs(y - cy);
    // the housing: a dark frame around the glass and a mount below it
    const rx = Math.max(0, dx - winW);
    const ry = Math.max(0, dy - winH);
    const out = Math.hypot(rx, ry);
    const frame = out > 0 && out < 14;
    const mount = dx < winW * 0.8 && y > cy + winH + 10 && y < cy + winH + 70;
    if (frame || mount) return [0.09, 0.1, 0.12].map((k) => k + 0.05 * fbm(x / 9, y / 9, 5, 2));
    const inGlass = out === 0;
    const r = Math.hypot(x - cx, y - cy);
    if (inGlass && after) {
      // the overlay darkens the glass so the reticle stands out on any ground
      c = c.map((k) => k * 0.35);
      const ring = Math.exp(-(((r - 22) / 1.6) ** 2));
      const dot = Math.exp(-((r / 2.6) ** 2));
      const glow = Math.exp(-r / 16) * 0.35;
      return mix(c, [0.55, 1, 0.7], clamp01(ring + dot + glow));
    }
    if (inGlass) {
      c = c.map((k) => k * 0.95);
      const ring = Math.exp(-(((r - 20) / 0.9) ** 2)) * 0.8;
      const dot = Math.exp(-((r / 1.6) ** 2));
      return mix(c, [0.95, 0.25, 0.2], clamp01(ring + dot));
    }
    return c;
  };
}

/** The maker's mark: a white diamond of three stacked chevrons on transparency. */
export function makerMarkAlpha(w, h) {
  const cx = w / 2;
  const cy = h / 2;
  const s = Math.min(w, h) / 2 - 10;
  return (x, y) => {
    const u = (x - cx) / s;
    const v = (y - cy) / s;
    const d = Math.abs(u) + Math.abs(v);
    const outer = clamp01((1 - d) * s * 0.5 + 0.5);
    // two diagonal cuts make the chevrons
    const band = (v + Math.abs(u) * 0.9 + 1) * 3;
    const cut = Math.abs(band - Math.round(band)) < 0.12 && band > 1.5 && band < 4.5 ? 1 : 0;
    const inner = d < 0.28 ? 1 : 0;
    return outer * (1 - cut) * (1 - inner);
  };
}

/** Renders an RGB picture into a PPM (what cwebp and most tools read). */
export function renderPpm(w, h, colorAt) {
  const head = Buffer.from(`P6\n${w} ${h}\n255\n`, 'ascii');
  const px = Buffer.alloc(w * h * 3);
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const c = colorAt(x + 0.5, y + 0.5);
      const o = (y * w + x) * 3;
      px[o] = Math.round(clamp01(c[0]) * 255);
      px[o + 1] = Math.round(clamp01(c[1]) * 255);
      px[o + 2] = Math.round(clamp01(c[2]) * 255);
    }
  return Buffer.concat([head, px]);
}
