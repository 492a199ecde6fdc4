// A tiny software rasterizer for the interface's own artwork: shapes are signed
// distance functions, covered with a one-pixel soft edge, written as PNG through zlib.
// Nothing here reads a picture from anywhere; every pixel is computed.

import { deflateSync } from 'node:zlib';

const CRC_TABLE = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

function crc32(bytes) {
  let c = 0xffffffff;
  for (let i = 0; i < bytes.length; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'ascii');
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

/**
 * PNG of 8-bit channels: 2 channels = grey + alpha, 4 = RGBA. Each row is filtered
 * with the "Up" filter, which suits these vertical shapes best.
 */
export function encodePng(width, height, channels, pixels) {
  const colourType = channels === 2 ? 4 : 6;
  const stride = width * channels;
  const raw = Buffer.alloc((stride + 1) * height);
  for (let y = 0; y < height; y++) {
    raw[y * (stride + 1)] = 2;
    for (let x = 0; x < stride; x++) {
      const cur = pixels[y * stride + x];
      const up = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      raw[y * (stride + 1) + 1 + x] = (cur - up) & 0xff;
    }
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = colourType;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

export const clamp01 = (v) => (v < 0 ? 0 : v > 1 ? 1 : v);

/** Coverage of a pixel by a shape whose signed distance at its centre is d. */
export const cover = (d) => clamp01(0.5 - d);

/** Distance from (px, py) to the segment a-b. */
export function segmentDistance(px, py, ax, ay, bx, by) {
  const dx = bx - ax;
  const dy = by - ay;
  const len2 = dx * dx + dy * dy;
  const t = len2 === 0 ? 0 : clamp01(((px - ax) * dx + (py - ay) * dy) / len2);
  const ex = px - (ax + t * dx);
  const ey = py - (ay + t * dy);
  return Math.sqrt(ex * ex + ey * ey);
}

/** Signed distance to a vertical capsule (a bar with round ends) centred at cx. */
export function barDistance(px, py, cx, top, bottom, radius) {
  const a = Math.min(top + radius, (top + bottom) / 2);
  const b = Math.max(bottom - radius, (top + bottom) / 2);
  return segmentDistance(px, py, cx, a, cx, b) - radius;
}

/** Signed distance to a regular polygon with rounded corners. */
export function roundedPolygonDistance(px, py, cx, cy, sides, outerRadius, cornerRadius, rotation) {
  const r = outerRadius - cornerRadius / Math.cos(Math.PI / sides);
  const verts = [];
  for (let i = 0; i < sides; i++) {
    const a = rotation + (i / sides) * 2 * Math.PI;
    verts.push([cx + r * Math.cos(a), cy + r * Math.sin(a)]);
  }
  let d = Infinity;
  let pos = 0;
  let neg = 0;
  for (let i = 0; i < sides; i++) {
    const [ax, ay] = verts[i];
    const [bx, by] = verts[(i + 1) % sides];
    d = Math.min(d, segmentDistance(px, py, ax, ay, bx, by));
    // a convex polygon holds the point when it lies on the same side of every edge
    if ((bx - ax) * (py - ay) - (by - ay) * (px - ax) >= 0) pos++;
    else neg++;
  }
  const inside = pos === sides || neg === sides;
  return (inside ? -d : d) - cornerRadius;
}

/**
 * Renders a picture with `samples`² sub-samples per pixel. `alphaAt(x, y)` gives the
 * coverage 0..1 at a point; the result is grey + alpha or RGBA of a single colour.
 */
export function renderMask(width, height, alphaAt, { channels = 4, grey = 255, samples = 1 } = {}) {
  const px = new Uint8Array(width * height * channels);
  const n = samples * samples;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      let a = 0;
      for (let sy = 0; sy < samples; sy++) {
        for (let sx = 0; sx < samples; sx++) {
          a += alphaAt(x + (sx + 0.5) / samples, y + (sy + 0.5) / samples);
        }
      }
      const alpha = Math.round(clamp01(a / n) * 255);
      const o = (y * width + x) * channels;
      if (channels === 2) {
        px[o] = alpha === 0 ? 0 : grey;
        px[o + 1] = alpha;
      } else {
        const g = alpha === 0 ? 0 : grey;
        px[o] = g;
        px[o + 1] = g;
        px[o + 2] = g;
        px[o + 3] = alpha;
      }
    }
  }
  return px;
}
