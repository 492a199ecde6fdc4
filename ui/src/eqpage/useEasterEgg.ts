// The arrow-key sequence while the equalizer page is shown: the melody, a pulse of the
// background and, with animations on, a 3 s wave of the drawn curve. The progress and
// the wave's start live in the page's memory, so leaving the page and coming back
// neither loses the progress nor restarts a wave that is still running.

import { useEffect, useRef, useState } from 'react';
import type { Equalizer } from '../eq/useEqualizer';
import { EASTER_EGG_KEYS, EASTER_EGG_MELODY, eggStep, WAVE_MS, waveGains } from '../eq/easterEgg';
import { isTextTarget, isUndoKey } from '../shell/keyPress';
import { playTones } from '../shell/sounds';
import type { EqPageMemory } from './pageMemory';

/** The wave's gains while it runs, else null. */
export function useEasterEgg(memory: EqPageMemory, eq: Equalizer, motion: boolean): number[] | null {
  const [wave, setWave] = useState<number[] | null>(null);
  const latest = useRef({ eq, motion });
  latest.current = { eq, motion };

  useEffect(() => {
    let frame: number | null = null;
    const follow = () => {
      const step = (now: number) => {
        const began = memory.waveBegan;
        const u = began === null ? 1 : (now - began) / WAVE_MS;
        if (u >= 1) {
          frame = null;
          memory.waveBegan = null;
          setWave(null);
          return;
        }
        latest.current.eq.direct.current = true;
        setWave(waveGains(Math.max(0, u)));
        frame = requestAnimationFrame(step);
      };
      if (frame !== null) cancelAnimationFrame(frame);
      frame = requestAnimationFrame(step);
    };
    // a wave started before the page was left runs on to its end
    if (memory.waveBegan !== null) follow();

    const onKey = (e: KeyboardEvent) => {
      if (isTextTarget(e.target) || isUndoKey(e)) return;
      const next = eggStep(memory.egg, e.code);
      if (next < EASTER_EGG_KEYS.length) {
        memory.egg = next;
        return;
      }
      memory.egg = 0;
      playTones(EASTER_EGG_MELODY);
      latest.current.eq.raisePulse();
      if (!latest.current.motion) return;
      memory.waveBegan = performance.now();
      follow();
    };
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('keydown', onKey);
      if (frame !== null) cancelAnimationFrame(frame);
    };
  }, [memory]);
  return wave;
}
