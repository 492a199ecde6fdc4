// Every media file of the page against its table: format, pixel size or length, and
// what it must carry (alpha, stereo, bit rate). The files are made by
// scripts/make-media.mjs; this catches one that was remade wrongly or replaced.

import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';

const file = (name: string) => readFileSync(new URL(`./${name}`, import.meta.url));

function png(buf: Buffer) {
  expect(buf.subarray(0, 8).toString('hex')).toBe('89504e470d0a1a0a');
  expect(buf.subarray(12, 16).toString('ascii')).toBe('IHDR');
  return { width: buf.readUInt32BE(16), height: buf.readUInt32BE(20), colorType: buf[25] };
}

function webp(buf: Buffer) {
  expect(buf.subarray(0, 4).toString('ascii')).toBe('RIFF');
  expect(buf.subarray(8, 12).toString('ascii')).toBe('WEBP');
  const kind = buf.subarray(12, 16).toString('ascii');
  if (kind === 'VP8 ') return { width: buf.readUInt16LE(26) & 0x3fff, height: buf.readUInt16LE(28) & 0x3fff };
  if (kind === 'VP8L') {
    const b = buf.readUInt32LE(21);
    return { width: (b & 0x3fff) + 1, height: ((b >>> 14) & 0x3fff) + 1 };
  }
  expect(kind).toBe('VP8X');
  return { width: buf.readUIntLE(24, 3) + 1, height: buf.readUIntLE(27, 3) + 1 };
}

/** The few WebM (EBML) fields the table names. */
function webm(buf: Buffer) {
  const found: Record<string, number | string> = {};
  const vint = (at: number, keepMarker: boolean) => {
    const first = buf[at]!;
    let len = 1;
    while (len <= 8 && !(first & (0x80 >> (len - 1)))) len++;
    let v = keepMarker ? first : first & (0xff >> len);
    for (let i = 1; i < len; i++) v = v * 256 + buf[at + i]!;
    return { v, len };
  };
  const MASTERS = new Set([0x18538067, 0x1549a966, 0x1654ae6b, 0xae, 0xe0]);
  const walk = (from: number, to: number) => {
    let at = from;
    while (at < to) {
      const id = vint(at, true);
      const size = vint(at + id.len, false);
      const body = at + id.len + size.len;
      const end = Math.min(to, body + size.v);
      if (MASTERS.has(id.v)) walk(body, end);
      else if (id.v === 0x4282) found.docType = buf.toString('ascii', body, end);
      else if (id.v === 0x86) found.codec = buf.toString('ascii', body, end);
      else if (id.v === 0xb0) found.width = buf.readUIntBE(body, size.v);
      else if (id.v === 0xba) found.height = buf.readUIntBE(body, size.v);
      else if (id.v === 0x53c0) found.alpha = buf.readUIntBE(body, size.v);
      else if (id.v === 0x2ad7b1) found.scale = buf.readUIntBE(body, size.v);
      else if (id.v === 0x4489) found.duration = size.v === 4 ? buf.readFloatBE(body) : buf.readDoubleBE(body);
      else if (id.v === 0x1a45dfa3) walk(body, end);
      if (id.v === 0x1f43b675) break; // the first cluster: the header is over
      at = end;
    }
  };
  walk(0, buf.length);
  const seconds = (Number(found.duration) * Number(found.scale ?? 1e6)) / 1e9;
  return { ...found, seconds };
}

const MP3_RATES = [32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320];

/** Frame headers of an MPEG-1 Layer III stream: rate, channels, bit rates, length. */
function mp3(buf: Buffer) {
  let at = 0;
  if (buf.toString('ascii', 0, 3) === 'ID3') at = 10 + ((buf[6]! << 21) | (buf[7]! << 14) | (buf[8]! << 7) | buf[9]!);
  const rates = new Set<number>();
  let frames = 0;
  let stereo = true;
  let info = false;
  while (at + 4 <= buf.length) {
    const h = buf.readUInt32BE(at);
    expect(h >>> 21, `frame sync at ${at}`).toBe(0x7ff);
    expect((h >>> 19) & 3, 'MPEG-1').toBe(3);
    expect((h >>> 17) & 3, 'Layer III').toBe(1);
    expect((h >>> 10) & 3, '44.1 kHz').toBe(0);
    const kbps = MP3_RATES[((h >>> 12) & 15) - 1]!;
    const pad = (h >>> 9) & 1;
    if (((h >>> 6) & 3) === 3) stereo = false;
    const len = Math.floor((144000 * kbps) / 44100) + pad;
    const tag = buf.toString('ascii', at + 36, at + 40);
    if (frames === 0 && (tag === 'Info' || tag === 'Xing')) info = true;
    else rates.add(kbps);
    frames++;
    at += len;
  }
  // the encoder's own delay and padding add about 2000 samples to the stream
  return { rates: [...rates], stereo, seconds: ((frames - (info ? 1 : 0)) * 1152 - 2000) / 44100 };
}

describe('media files', () => {
  it.each([
    ['logo.png', 144, 144, 6],
    ['wordmark.png', 632, 97, 4],
    ['rust-mark.png', 384, 383, 6],
    ['pelloran-mark.png', 577, 556, 6],
  ])('%s is a %i x %i PNG with alpha', (name, width, height, colorType) => {
    expect(png(file(name))).toEqual({ width, height, colorType });
  });

  it.each([
    ['pl-holo-before.webp', 1000, 528],
    ['pl-holo-after.webp', 1000, 528],
    ['pl-preset-summer.webp', 800, 431],
    ['pl-preset-winter.webp', 800, 450],
    ['pl-preset-desert.webp', 800, 400],
  ])('%s is a %i x %i WebP', (name, width, height) => {
    expect(webp(file(name))).toEqual({ width, height });
  });

  it.each([
    ['aurvik-anim.webm', 144, 5.5],
    ['boot-mark.webm', 280, 2.2],
  ])('%s is a square %i px VP9 video with alpha, %d s long', (name, size, seconds) => {
    const v = webm(file(name));
    expect(v).toMatchObject({ docType: 'webm', codec: 'V_VP9', width: size, height: size, alpha: 1 });
    expect(Math.abs(v.seconds - seconds)).toBeLessThan(0.05);
  });

  it.each([
    ['hs-bass.mp3', 1.78],
    ['hs-heads.mp3', 1.44],
  ])('%s is 44.1 kHz stereo MP3 at 128 kbit/s, %d s long', (name, seconds) => {
    const a = mp3(file(name));
    expect(a.rates).toEqual([128]);
    expect(a.stereo).toBe(true);
    expect(Math.abs(a.seconds - seconds)).toBeLessThan(0.04);
  });
});
