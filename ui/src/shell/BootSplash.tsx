// The start-up splash: the animated mark in a ring of ticks, the product name and the
// maker's wordmark. It leaves on its own timetable, shorter once the mark plays.

import { useEffect, useRef, useState, type CSSProperties } from 'react';
import { dragRegion } from '../bridge';
import { BOOT_VIDEO, LOGO_IMAGE, WORDMARK_IMAGE } from '../media';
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

/** What a frame of the mark, as the web view draws it, shows of its transparency. */
export type MarkFrame = 'clear' | 'square' | 'unknown';

const PROBE_SIZE = 35;

/**
 * The mark is white bars on a frame that is clear all round them. A media stack that
 * decodes the picture but not its alpha plane (GStreamer without its codec-alpha
 * plug-in, as on a plain Linux desktop) draws it as an opaque square: "square" when
 * the frame's corner comes out opaque, "clear" when the corner is clear while a bar is
 * drawn, "unknown" while nothing is drawn yet (no frame, or none with a bar risen).
 * A frame that cannot be read at all is taken as the video meant it.
 */
export function markFrame(video: HTMLVideoElement): MarkFrame {
  try {
    const canvas = document.createElement('canvas');
    canvas.width = canvas.height = PROBE_SIZE;
    const g = canvas.getContext('2d', { willReadFrequently: true });
    if (!g) return 'clear';
    g.drawImage(video, 0, 0, PROBE_SIZE, PROBE_SIZE);
    const px = g.getImageData(0, 0, PROBE_SIZE, PROBE_SIZE).data;
    if (px[3]! >= 16) return 'square';
    for (let i = 7; i < px.length; i += 4) if (px[i]! >= 16) return 'clear';
    return 'unknown';
  } catch {
    return 'clear';
  }
}

const TICKS = bootTicks();
const NAME = Array.from('Aurvik');

export function BootSplash({ onDone }: { onDone(): void }) {
  const [live, setLive] = useState(false);
  const [leaving, setLeaving] = useState(false);
  // The video is shown once one of its frames has come out clear round the bars; where
  // it comes out as a square (or never shows a bar), the still logo takes its place.
  const [mark, setMark] = useState<'unsure' | 'video' | 'still'>('unsure');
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

  const checking = useRef(true);
  const checkMark = (ended = false) => {
    const v = video.current;
    if (!v || !checking.current || v.readyState < 2) return;
    const seen = markFrame(v);
    if (seen === 'unknown' && !ended) return;
    checking.current = false;
    if (seen === 'clear') {
      setMark('video');
      return;
    }
    v.pause();
    setMark('still');
    markStarted();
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
        {mark === 'still' && <img className="boot-mark" src={LOGO_IMAGE} alt="" draggable={false} />}
        <video
          ref={video}
          className={`boot-mark${mark === 'unsure' ? ' is-unsure' : ''}`}
          hidden={mark === 'still'}
          src={BOOT_VIDEO}
          muted
          playsInline
          autoPlay
          onPlaying={() => {
            checkMark();
            markStarted();
          }}
          onTimeUpdate={() => checkMark()}
          onEnded={() => checkMark(true)}
          onCanPlay={() => {
            checkMark();
            askToPlay();
          }}
          onLoadedData={() => {
            checkMark();
            askToPlay();
          }}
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
