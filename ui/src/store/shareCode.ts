// Share codes: the one text form in which presets travel between players.
// "QX1-" + standard Base64 (no padding) of the UTF-8 JSON {"n": name, "g": gains}.

import { BAND_COUNT, roundGain } from '../eq/model';
import { isRecord } from './storage';

export const SHARE_PREFIX = 'QX1-';
export const PRESET_NAME_MAX = 32;
/** Given to a code without a usable name, in both languages. */
export const UNNAMED_CODE_PRESET = 'Пресет по коду';

const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
const CODE_SHAPE = /^QX1-[A-Za-z0-9+/]+$/;

/**
 * The first 32 UTF-16 code units, as the page counts them, without leaving half of a
 * surrogate pair at the end (that would travel as a replacement character).
 */
export function cutName(name: string): string {
  if (name.length <= PRESET_NAME_MAX) return name;
  let cut = name.slice(0, PRESET_NAME_MAX);
  const lastUnit = cut.charCodeAt(cut.length - 1);
  if (lastUnit >= 0xd800 && lastUnit <= 0xdbff) cut = cut.slice(0, -1);
  return cut;
}

export function base64Encode(bytes: Uint8Array): string {
  let out = '';
  for (let i = 0; i < bytes.length; i += 3) {
    const b0 = bytes[i]!;
    const b1 = bytes[i + 1];
    const b2 = bytes[i + 2];
    out += ALPHABET[b0 >> 2]!;
    out += ALPHABET[((b0 & 3) << 4) | ((b1 ?? 0) >> 4)]!;
    out += b1 === undefined ? '=' : ALPHABET[((b1 & 15) << 2) | ((b2 ?? 0) >> 6)]!;
    out += b2 === undefined ? '=' : ALPHABET[b2 & 63]!;
  }
  return out;
}

/** Unpadded input; leftover bits in the last character are ignored. */
export function base64DecodeUnpadded(text: string): Uint8Array | null {
  if (text.length % 4 === 1) return null;
  const out: number[] = [];
  let acc = 0;
  let bits = 0;
  for (const ch of text) {
    const v = ALPHABET.indexOf(ch);
    if (v < 0) return null;
    acc = (acc << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push((acc >> bits) & 0xff);
      acc &= (1 << bits) - 1;
    }
  }
  return Uint8Array.from(out);
}

export function encodeShareCode(name: string, gains: readonly number[]): string {
  const payload = JSON.stringify({ n: cutName(name), g: gains });
  const b64 = base64Encode(new TextEncoder().encode(payload)).replace(/=+$/, '');
  return SHARE_PREFIX + b64;
}

export interface DecodedShare {
  name: string;
  gains: number[];
}

export function decodeShareCode(text: string): DecodedShare | null {
  if (typeof text !== 'string') return null;
  const code = text.trim();
  if (!CODE_SHAPE.test(code)) return null;
  const bytes = base64DecodeUnpadded(code.slice(SHARE_PREFIX.length));
  if (!bytes) return null;
  let payload: unknown;
  try {
    payload = JSON.parse(new TextDecoder('utf-8').decode(bytes));
  } catch {
    return null;
  }
  if (!isRecord(payload)) return null;
  const g = payload.g;
  if (!Array.isArray(g) || g.length !== BAND_COUNT) return null;
  if (!g.every((x) => typeof x === 'number' && Number.isFinite(x))) return null;
  const n = payload.n;
  const name = typeof n === 'string' && n.trim() !== '' ? cutName(n.trim()) : UNNAMED_CODE_PRESET;
  return { name, gains: (g as number[]).map(roundGain) };
}
