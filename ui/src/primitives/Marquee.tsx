// A one-line label that slides back and forth when it does not fit its box.

import { useLayoutEffect, useRef, useState, type CSSProperties } from 'react';

export interface MarqueeMetrics {
  over: boolean;
  shift: number;
  duration: number;
}

/** Overflow up to 2 px is left alone: it is sub-pixel rounding, not a long text. */
export function marqueeMetrics(contentWidth: number, boxWidth: number): MarqueeMetrics {
  const overflow = Math.max(0, Math.ceil(contentWidth - boxWidth));
  return { over: overflow > 2, shift: overflow === 0 ? 0 : -overflow, duration: Math.max(3, 2.2 + overflow / 28) };
}

export function Marquee({ text }: { text: string }) {
  const box = useRef<HTMLSpanElement>(null);
  const inner = useRef<HTMLSpanElement>(null);
  const [m, setM] = useState<MarqueeMetrics>({ over: false, shift: 0, duration: 3 });

  useLayoutEffect(() => {
    const b = box.current;
    const i = inner.current;
    if (!b || !i) return;
    const measure = () => {
      const next = marqueeMetrics(i.scrollWidth, b.clientWidth);
      setM((old) =>
        old.over === next.over && old.shift === next.shift && old.duration === next.duration ? old : next,
      );
    };
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(measure);
    ro.observe(b);
    return () => ro.disconnect();
  }, [text]);

  const style = { '--mq-shift': `${m.shift}px`, '--mq-dur': `${m.duration}s` } as CSSProperties;
  return (
    <span ref={box} className={`mq${m.over ? ' is-over' : ''}`} style={style}>
      <span ref={inner}>{text}</span>
    </span>
  );
}
