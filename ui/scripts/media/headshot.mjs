// The demo samples of the first-run guide: one synthesized headshot (a crack, a
// metallic ring, a body thump and a short tail), run through each built-in preset's
// ten peaking filters the way the engine would apply them.

const RATE = 44100;
const BANDS = [31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000];
const Q = 1.41;

/** A repeatable noise source. */
function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 2147483648 - 1;
  };
}

/** Two channels of the dry shot, `seconds` long. */
export function dryShot(seconds, seed) {
  const n = Math.round(seconds * RATE);
  const left = new Float64Array(n);
  const right = new Float64Array(n);
  const noise = rng(seed);
  let lp = 0;
  let tailL = 0;
  let tailR = 0;
  for (let i = 0; i < n; i++) {
    const t = i / RATE;
    const crack = noise() * Math.exp(-t / 0.006) * 0.9;
    const ring =
      (Math.sin(2 * Math.PI * 2330 * t) * 0.5 +
        Math.sin(2 * Math.PI * 3710 * t) * 0.35 +
        Math.sin(2 * Math.PI * 5120 * t) * 0.2) *
      Math.exp(-t / 0.09) *
      0.45;
    const thumpF = 95 * (1 + 0.8 * Math.exp(-t / 0.02));
    const thump = Math.sin(2 * Math.PI * thumpF * t) * Math.exp(-t / 0.07) * 0.8;
    lp += 0.08 * (noise() - lp);
    const tail = lp * Math.exp(-t / 0.35) * 1.6 * Math.min(1, t / 0.03);
    tailL += 0.5 * (tail - tailL);
    tailR += 0.5 * (lp * Math.exp(-(t - 0.011) / 0.35) * 1.6 * Math.min(1, t / 0.04) - tailR);
    const fadeOut = Math.min(1, (seconds - t) / 0.25);
    left[i] = (crack + ring + thump + tailL) * fadeOut;
    right[i] = (crack * 0.92 + ring * 0.96 + thump + tailR) * fadeOut;
  }
  return [left, right];
}

/** Runs a channel through peaking filters (RBJ biquads) at the ten bands. */
export function equalize(ch, gains, preampDb) {
  const out = Float64Array.from(ch, (v) => v * 10 ** (preampDb / 20));
  gains.forEach((g, b) => {
    if (g === 0) return;
    const A = 10 ** (g / 40);
    const w0 = (2 * Math.PI * Math.min(BANDS[b], RATE * 0.45)) / RATE;
    const alpha = Math.sin(w0) / (2 * Q);
    const a0 = 1 + alpha / A;
    const b0 = (1 + alpha * A) / a0;
    const b1 = (-2 * Math.cos(w0)) / a0;
    const b2 = (1 - alpha * A) / a0;
    const a1 = b1;
    const a2 = (1 - alpha / A) / a0;
    let x1 = 0;
    let x2 = 0;
    let y1 = 0;
    let y2 = 0;
    for (let i = 0; i < out.length; i++) {
      const x = out[i];
      const y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      x2 = x1;
      x1 = x;
      y2 = y1;
      y1 = y;
      out[i] = y;
    }
  });
  return out;
}

/** A 16-bit stereo WAV of the two channels, peak-normalized to -1 dBFS. */
export function stereoWav([l, r]) {
  let peak = 1e-9;
  for (let i = 0; i < l.length; i++) peak = Math.max(peak, Math.abs(l[i]), Math.abs(r[i]));
  const k = 10 ** (-1 / 20) / peak;
  const n = l.length;
  const buf = Buffer.alloc(44 + n * 4);
  buf.write('RIFF', 0, 'ascii');
  buf.writeUInt32LE(36 + n * 4, 4);
  buf.write('WAVEfmt ', 8, 'ascii');
  buf.writeUInt32LE(16, 16);
  buf.writeUInt16LE(1, 20);
  buf.writeUInt16LE(2, 22);
  buf.writeUInt32LE(RATE, 24);
  buf.writeUInt32LE(RATE * 4, 28);
  buf.writeUInt16LE(4, 32);
  buf.writeUInt16LE(16, 34);
  buf.write('data', 36, 'ascii');
  buf.writeUInt32LE(n * 4, 40);
  for (let i = 0; i < n; i++) {
    buf.writeInt16LE(Math.round(Math.max(-1, Math.min(1, l[i] * k)) * 32767), 44 + i * 4);
    buf.writeInt16LE(Math.round(Math.max(-1, Math.min(1, r[i] * k)) * 32767), 46 + i * 4);
  }
  return buf;
}
