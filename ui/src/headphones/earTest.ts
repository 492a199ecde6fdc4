// The ear test: half a second of soft noise on one side, played through the system's
// output like any other sound, so it passes through the equalizer too.

export const EAR_TEST_SECONDS = 0.5;

/** Low-passed noise under a half-sine envelope; `random` gives values in -1..1. */
export function earTestSamples(
  n: number,
  random: () => number = () => Math.random() * 2 - 1,
): Float32Array<ArrayBuffer> {
  const out = new Float32Array(n);
  let v = 0;
  for (let k = 0; k < n; k++) {
    v = 0.97 * v + 0.03 * random();
    out[k] = v * 6 * Math.sin((Math.PI * k) / n);
  }
  return out;
}

type AudioContextCtor = new () => AudioContext;

function audioContextClass(): AudioContextCtor | undefined {
  const g = globalThis as { AudioContext?: AudioContextCtor; webkitAudioContext?: AudioContextCtor };
  return g.AudioContext ?? g.webkitAudioContext;
}

/** Plays the noise fully left (-1) or fully right (1); silent where the page has no audio. */
export function playEarTest(pan: number): void {
  const Ctx = audioContextClass();
  if (!Ctx) return;
  try {
    const ctx = new Ctx();
    const n = Math.floor(ctx.sampleRate * EAR_TEST_SECONDS);
    const buffer = ctx.createBuffer(1, n, ctx.sampleRate);
    buffer.copyToChannel(earTestSamples(n), 0);
    const src = ctx.createBufferSource();
    src.buffer = buffer;
    const panner = ctx.createStereoPanner();
    panner.pan.value = pan;
    const gain = ctx.createGain();
    gain.gain.value = 0.5;
    src.connect(panner).connect(gain).connect(ctx.destination);
    src.onended = () => void ctx.close().catch(() => {});
    src.start();
  } catch {
    // no sound device or a refused context: the test stays silent
  }
}
