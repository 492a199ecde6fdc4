// The start-up splash: the animated mark in a ring of ticks, the product name and the
// maker's wordmark. It leaves on its own timetable, shorter once the mark plays.

import { useEffect, useRef, useState, type CSSProperties } from 'react';
import { dragRegion } from '../bridge';
import { BOOT_VIDEO, WORDMARK_IMAGE } from '../media';
import { useRestartableTimer } from '../restartableTimer';

export const BOOT_TICKS = 56;
/** Without a playing mark: leave after 2700 ms, gone 520 ms later. */
export const BOOT_LEAVE_MS = 2700;
/** Once the mark plays (or cannot): leave 1750 ms after that, gone 520 ms later. */
export const BOOT_LEAVE_PLAYING_MS = 1750;
export const BOOT_FADE_MS = 520;

export interface BootTick {
  '--a': string;
  '--d': string;
  '--p': string;
  '--h': string;
}

const short = (v: number) => String(Number(v.toFixed(4)));

export function bootTicks(): BootTick[] {
  return Array.from({ length: BOOT_TICKS }, (_, g) => ({
    '--a': `${short((360 / BOOT_TICKS) * g)}deg`,
    '--d': `${short((g / BOOT_TICKS) * 0.7)}s`,
    '--p': `${(-((g * 0.53) % 1.4)).toFixed(2)}s`,
    '--h': (0.45 + 0.55 * Math.abs(Math.sin(0.9 * g))).toFixed(2),
  }));
}

const TICKS = bootTicks();
const NAME = Array.from('Aurvik');

export function BootSplash({ onDone }: { onDone(): void }) {
  const [live, setLive] = useState(false);
  const [leaving, setLeaving] = useState(false);
  const video = useRef<HTMLVideoElement>(null);
  const started = useRef(false);
  const leaveTimer = useRestartableTimer();
  const doneTimer = useRestartableTimer();
  const done = useRef(onDone);
  done.current = onDone;

  const schedule = (leaveAfter: number) => {
    leaveTimer.start(() => setLeaving(true), leaveAfter);
    doneTimer.start(() => done.current(), leaveAfter + BOOT_FADE_MS);
  };

  const markStarted = () => {
    if (started.current) return;
    started.current = true;
    setLive(true);
    schedule(BOOT_LEAVE_PLAYING_MS);
  };

  const askToPlay = () => {
    const v = video.current;
    if (!v || started.current) return;
    try {
      const p = v.play();
      if (p && typeof p.catch === 'function') p.catch(markStarted);
    } catch {
      markStarted();
    }
  };

  useEffect(() => {
    schedule(BOOT_LEAVE_MS);
    askToPlay();
    const v = video.current;
    return () => {
      // A mark whose load waits for the window to be shown (a start to the tray)
      // would otherwise keep the web view's media timers running after the
      // splash has gone; without its source it lets go of them.
      if (v) {
        v.pause();
        v.removeAttribute('src');
        v.load();
      }
    };
    // runs once: the splash is shown once per page load
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  return (
    <div className={`boot${live ? ' is-on' : ''}${leaving ? ' is-leaving' : ''}`} aria-hidden="true" {...dragRegion}>
      <div className="boot-glow" />
      <div className="boot-core">
        <div className="boot-ring">
          {TICKS.map((t, g) => (
            <i key={g} style={t as unknown as CSSProperties} />
          ))}
        </div>
        <video
          ref={video}
          className="boot-mark"
          src={BOOT_VIDEO}
          muted
          playsInline
          autoPlay
          onPlaying={markStarted}
          onCanPlay={askToPlay}
          onLoadedData={askToPlay}
        />
      </div>
      <div className="boot-name">
        {NAME.map((ch, i) => (
          <span key={i} style={{ '--i': i } as CSSProperties}>
            {ch}
          </span>
        ))}
      </div>
      <div className="boot-line" />
      <img className="boot-word" src={WORDMARK_IMAGE} alt="" draggable={false} />
    </div>
  );
}
