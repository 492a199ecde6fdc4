// The on/off cue and note sequences. In the desktop program the backend plays them
// (it can play while the window is hidden); in preview mode the page does, with Web
// Audio, on the same timings.

import { invoke, isInApp } from '../bridge';

/** [frequency in Hz, duration in ms] */
export type ToneNote = readonly [number, number];

export interface ToneStep {
  freq: number;
  /** Offsets in milliseconds from the moment the sound starts. */
  start: number;
  peak: number;
  peakAt: number;
  endAt: number;
  stopAt: number;
}

export interface SoundPlan {
  steps: ToneStep[];
  /** When the audio context is closed, from the same start. */
  closeAt: number;
}

export const CUE_GAP_MS = 88;

export function cuePlan(on: boolean, loud: boolean): SoundPlan {
  const freqs = on ? [660, 990] : [880, 587];
  const peak = loud ? 0.3 : 0.12;
  const steps = freqs.map((freq, u) => {
    const start = u * CUE_GAP_MS;
    return { freq, start, peak, peakAt: start + 8, endAt: start + (u === 0 ? 70 : 90), stopAt: start + 100 };
  });
  return { steps, closeAt: 600 };
}

export const NOTE_GAP_MS = 18;

export function tonesPlan(notes: readonly ToneNote[]): SoundPlan {
  const steps: ToneStep[] = [];
  let t = 0;
  let lastEnd = 0;
  for (const [freq, ms] of notes) {
    if (!Number.isFinite(freq) || !Number.isFinite(ms) || ms <= 0) continue;
    const end = t + ms;
    steps.push({ freq, start: t, peak: 0.14, peakAt: t + Math.min(8, ms), endAt: end, stopAt: end + 10 });
    lastEnd = end;
    t = end + NOTE_GAP_MS;
  }
  return { steps, closeAt: lastEnd + 300 };
}

type AudioContextCtor = new () => AudioContext;

function audioContextClass(): AudioContextCtor | undefined {
  const g = globalThis as { AudioContext?: AudioContextCtor; webkitAudioContext?: AudioContextCtor };
  return g.AudioContext ?? g.webkitAudioContext;
}

/** Plays a plan on a fresh audio context; any failure is silent. */
export function playPlan(plan: SoundPlan): void {
  try {
    const Ctor = audioContextClass();
    if (!Ctor || plan.steps.length === 0) return;
    const ctx = new Ctor();
    const t0 = ctx.currentTime;
    const at = (ms: number) => t0 + ms / 1000;
    for (const s of plan.steps) {
      const osc = ctx.createOscillator();
      const gain = ctx.createGain();
      osc.type = 'sine';
      osc.frequency.value = s.freq;
      gain.gain.setValueAtTime(0, at(s.start));
      gain.gain.linearRampToValueAtTime(s.peak, at(s.peakAt));
      gain.gain.linearRampToValueAtTime(0, at(s.endAt));
      osc.connect(gain);
      gain.connect(ctx.destination);
      osc.start(at(s.start));
      osc.stop(at(s.stopAt));
    }
    setTimeout(() => {
      ctx.close().catch(() => {});
    }, plan.closeAt);
  } catch {
    // no audio output: the cue is a nicety
  }
}

export function playCue(on: boolean, loud: boolean): void {
  if (isInApp()) {
    invoke('play_cue', { on, loud }).catch(() => {});
    return;
  }
  playPlan(cuePlan(on, loud));
}

export function playTones(notes: readonly ToneNote[]): void {
  if (isInApp()) {
    invoke('play_tones', { notes: notes.map(([f, ms]) => [f, ms]) }).catch(() => {});
    return;
  }
  playPlan(tonesPlan(notes));
}
