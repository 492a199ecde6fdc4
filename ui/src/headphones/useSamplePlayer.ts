// Plays the built-in presets' demo samples in the first-run guide and moves their
// cards with the sound. One audio context for the guide's life, each recording
// fetched and decoded once; the bars are moved straight on their elements, once per
// display frame, without React.

import { useCallback, useEffect, useRef, useState } from 'react';
import { DEMO_SAMPLES } from './demoSamples';
import { envelopePoints, restingBars, SAMPLE_BARS, stepBars, type BarState } from './sampleBars';

interface Visual extends BarState {
  analyser: AnalyserNode | null;
  data: Uint8Array<ArrayBuffer>;
}

interface Playing {
  id: string;
  src: AudioBufferSourceNode;
  gain: GainNode;
}

export interface SamplePlayer {
  play(id: string): void;
  stop(): void;
  lit: readonly string[];
  card(id: string): (el: HTMLElement | null) => void;
  bar(id: string, index: number): (el: Element | null) => void;
}

const FADE_S = 0.15;
const SHOCK_MS = 520;

function reducedMotion(): boolean {
  try {
    return window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  } catch {
    return false;
  }
}

export function useSamplePlayer(): SamplePlayer {
  const [lit, setLit] = useState<readonly string[]>([]);
  const ctx = useRef<AudioContext | null>(null);
  const decoded = useRef(new Map<string, AudioBuffer>());
  const playing = useRef<Playing | null>(null);
  const visuals = useRef(new Map<string, Visual>());
  const cards = useRef(new Map<string, HTMLElement>());
  const bars = useRef(new Map<string, (Element | null)[]>());
  const frame = useRef<number | null>(null);
  const closed = useRef(false);
  const request = useRef(0);

  const dropAnalyser = (id: string) => {
    const v = visuals.current.get(id);
    if (v) v.analyser = null;
  };

  const loop = useCallback(() => {
    frame.current = null;
    const now = performance.now();
    const reduce = reducedMotion();
    for (const [id, v] of visuals.current) {
      if (v.analyser) v.analyser.getByteFrequencyData(v.data);
      const r = stepBars(v, v.analyser ? v.data : null, now, reduce);
      const els = bars.current.get(id) ?? [];
      const card = cards.current.get(id);
      if (!v.analyser && !r.moving) {
        for (const el of els) if (el instanceof SVGElement || el instanceof HTMLElement) el.style.transform = '';
        card?.style.setProperty('--lv', '0');
        visuals.current.delete(id);
        setLit((l) => l.filter((x) => x !== id));
        continue;
      }
      for (let b = 0; b < SAMPLE_BARS; b++) {
        const el = els[b];
        if (el instanceof SVGElement || el instanceof HTMLElement)
          el.style.transform = `scaleY(${v.bars[b]!.toFixed(3)})`;
      }
      card?.style.setProperty('--lv', v.level.toFixed(3));
      if (r.shock) {
        const layer = card?.querySelector('.onb-pick__shock');
        layer?.animate?.(
          [
            { opacity: 0.85, transform: 'scale(1)' },
            { opacity: 0, transform: 'scale(1.1, 1.16)' },
          ],
          { duration: SHOCK_MS, easing: 'cubic-bezier(.2,.7,.2,1)' },
        );
      }
    }
    if (visuals.current.size > 0 && !closed.current) frame.current = requestAnimationFrame(loop);
  }, []);

  const kick = useCallback(() => {
    if (frame.current === null && !closed.current) frame.current = requestAnimationFrame(loop);
  }, [loop]);

  const stopPlaying = useCallback(
    (fade: boolean) => {
      const p = playing.current;
      playing.current = null;
      if (!p) return;
      dropAnalyser(p.id);
      try {
        if (fade && ctx.current) {
          const t = ctx.current.currentTime;
          p.gain.gain.cancelScheduledValues(t);
          p.gain.gain.setValueAtTime(p.gain.gain.value, t);
          p.gain.gain.linearRampToValueAtTime(0, t + FADE_S);
          p.src.stop(t + FADE_S + 0.01);
        } else {
          p.src.stop();
        }
      } catch {
        // a source that already ended cannot be stopped again
      }
      kick();
    },
    [kick],
  );

  const play = useCallback(
    (id: string) => {
      const url = DEMO_SAMPLES[id];
      if (!url || closed.current) return;
      stopPlaying(true);
      const mine = ++request.current;
      void (async () => {
        try {
          if (!ctx.current) ctx.current = new AudioContext();
          const ac = ctx.current;
          if (ac.state === 'suspended') await ac.resume();
          let buf = decoded.current.get(id);
          if (!buf) {
            const res = await fetch(url);
            if (!res.ok) throw new Error(`demo sample: ${res.status}`);
            buf = await ac.decodeAudioData(await res.arrayBuffer());
            decoded.current.set(id, buf);
          }
          // a later pick, or the guide closing, wins over this one
          if (mine !== request.current || closed.current) return;
          const src = ac.createBufferSource();
          src.buffer = buf;
          const gain = ac.createGain();
          const analyser = ac.createAnalyser();
          analyser.fftSize = 256;
          analyser.smoothingTimeConstant = 0.6;
          src.connect(gain).connect(analyser).connect(ac.destination);
          const [a, b, c, d] = envelopePoints(ac.currentTime, buf.duration);
          gain.gain.setValueAtTime(a!.value, a!.at);
          gain.gain.linearRampToValueAtTime(b!.value, b!.at);
          gain.gain.setValueAtTime(c!.value, c!.at);
          gain.gain.linearRampToValueAtTime(d!.value, d!.at);

          const old = visuals.current.get(id);
          const base = old ?? restingBars();
          visuals.current.set(id, {
            bars: base.bars,
            level: base.level,
            prevMean: 0,
            lastShock: 0,
            analyser,
            data: new Uint8Array(analyser.frequencyBinCount),
          });
          const p: Playing = { id, src, gain };
          playing.current = p;
          setLit((l) => (l.includes(id) ? l : [...l, id]));
          src.onended = () => {
            if (playing.current === p) playing.current = null;
            const v = visuals.current.get(id);
            if (v && v.analyser === analyser) v.analyser = null;
          };
          src.start();
          kick();
        } catch {
          dropAnalyser(id);
          kick();
        }
      })();
    },
    [kick, stopPlaying],
  );

  useEffect(() => {
    closed.current = false;
    return () => {
      closed.current = true;
      // a counter, not an element: the cleanup bumps its latest value on purpose
      // eslint-disable-next-line react-hooks/exhaustive-deps
      request.current++;
      stopPlaying(false);
      if (frame.current !== null) cancelAnimationFrame(frame.current);
      frame.current = null;
      const ac = ctx.current;
      ctx.current = null;
      void ac?.close().catch(() => {});
    };
  }, [stopPlaying]);

  const card = useCallback(
    (id: string) => (el: HTMLElement | null) => {
      if (el) cards.current.set(id, el);
      else cards.current.delete(id);
    },
    [],
  );
  const bar = useCallback(
    (id: string, index: number) => (el: Element | null) => {
      let list = bars.current.get(id);
      if (!list) bars.current.set(id, (list = []));
      list[index] = el;
    },
    [],
  );

  return { play, stop: () => stopPlaying(true), lit, card, bar };
}
