// The live band levels behind the sphere: one array of 64 bytes per hook, overwritten
// in place so the frame loop reads it without React ever rendering for a new frame.
// In the app the backend streams them while the hook is mounted; in the preview a
// synthetic spectrum stands in.

import { useEffect, useRef } from 'react';
import { invoke, isInApp, listen } from '../bridge';

export const SPECTRUM_BANDS = 64;
export const SPECTRUM_EVENT = 'aurvik-spectrum';

/**
 * Copies an event's payload into the levels. Whatever arrives (a short or long list,
 * NaN, numbers beyond a byte, no list at all) ends up as bytes 0..255: missing bands
 * read 0 and nothing is thrown.
 */
export function copyLevels(payload: unknown, out: Uint8Array): void {
  if (!Array.isArray(payload)) return;
  for (let i = 0; i < out.length; i++) out[i] = toByte(payload[i]);
}

function toByte(v: unknown): number {
  const n = typeof v === 'number' ? v : Number(v);
  if (!Number.isFinite(n) || n <= 0) return 0;
  return n >= 255 ? 255 : Math.floor(n);
}

/** The preview's stand-in for music at `p` seconds after mount: drifting bands and a bass pulse. */
export function syntheticLevels(p: number, out: Uint8Array): void {
  const pulse = Math.pow(Math.max(0, Math.sin(7.5 * p)), 6);
  for (let h = 0; h < out.length; h++) {
    let v = 0.12 + Math.pow(Math.max(0, Math.sin(p * (1.3 + (h % 7) * 0.55) + 1.7 * h)), 3) * 0.7;
    if (h < 12) v += 0.6 * pulse;
    // the pulse can carry the low bands past full scale; a byte array would wrap them
    out[h] = Math.min(255, Math.max(0, Math.floor(v * 255)));
  }
}

export function useSpectrum(): Uint8Array {
  const levels = useRef<Uint8Array | null>(null);
  if (levels.current === null) levels.current = new Uint8Array(SPECTRUM_BANDS);
  const arr = levels.current;

  useEffect(() => {
    if (!isInApp()) {
      const began = performance.now();
      let frame = requestAnimationFrame(function step(now: number) {
        syntheticLevels(Math.max(0, now - began) / 1000, arr);
        frame = requestAnimationFrame(step);
      });
      return () => {
        cancelAnimationFrame(frame);
        arr.fill(0);
      };
    }
    // The bridge's listen answers at once, but the order still matters: the stream is
    // asked for only once something is there to hear it, and a mount that ended first
    // asks for nothing.
    let alive = true;
    let stop: (() => void) | null = null;
    void Promise.resolve().then(() => {
      if (!alive) return;
      stop = listen<unknown>(SPECTRUM_EVENT, (payload) => copyLevels(payload, arr));
      invoke('spectrum_start', {}).catch(() => {});
    });
    return () => {
      alive = false;
      stop?.();
      stop = null;
      invoke('spectrum_stop', {}).catch(() => {});
      arr.fill(0);
    };
  }, [arr]);

  return arr;
}
