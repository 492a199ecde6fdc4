// A text whose characters flip when it changes; the value gives the direction.

import { memo, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { playOnce } from '../shell/motion';
import { springEasing } from './easing';

export type FlipDirection = 'up' | 'down';

/** Changes closer together than this are drawn as quick flips. */
export const QUICK_FLIP_MS = 250;

interface FlipMemory {
  value: number;
  text: string;
  at: number;
  dir: FlipDirection;
  quick: boolean;
}

export function nextFlip(mem: FlipMemory, value: number, text: string, now: number): FlipMemory {
  if (text === mem.text) return mem;
  return {
    value,
    text,
    at: now,
    dir: value >= mem.value ? 'up' : 'down',
    quick: now - mem.at < QUICK_FLIP_MS,
  };
}

const FLIP_MS = 320;
const QUICK_MS = 120;

// Run from script rather than by a CSS animation of its class: while a handle was
// dragged, WebKit's web process kept memory for every CSS animation begun on these
// short-lived spans (some hundreds of MB over a few minutes of drags), and none for
// the same animations begun through element.animate().
function FlipPart({
  part,
  dir,
  quick,
  children,
}: {
  part: 'in' | 'out';
  dir: FlipDirection;
  quick: boolean;
  children: ReactNode;
}) {
  const ref = useRef<HTMLSpanElement>(null);
  useLayoutEffect(() => {
    const shift = (part === 'in') === (dir === 'up') ? '60%' : '-60%';
    const away = { opacity: 0, transform: `translateY(${shift})` };
    const here = { opacity: 1, transform: 'none' };
    const a = playOnce(ref.current, part === 'in' ? [away, here] : [here, away], {
      duration: quick ? QUICK_MS : FLIP_MS,
      easing: springEasing(),
      fill: 'backwards',
    });
    return () => a?.cancel();
    // each part is a new element: it plays once, as it arrives
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return (
    <span
      ref={ref}
      className={`flip-${part} is-${dir}${quick ? ' is-quick' : ''}`}
      aria-hidden={part === 'out' ? true : undefined}
    >
      {children}
    </span>
  );
}

interface CharMemory {
  cur: string;
  prev: string;
  n: number;
  dir: FlipDirection;
  still: boolean;
}

function FlipChar({ ch, dir, still }: { ch: string; dir: FlipDirection; still: boolean }) {
  let [mem, setMem] = useState<CharMemory>({ cur: ch, prev: ch, n: 0, dir, still });
  if (ch !== mem.cur) {
    mem = { cur: ch, prev: mem.cur, n: mem.n + 1, dir, still };
    setMem(mem);
  }
  const cls = `flip-c${mem.cur === ' ' ? ' is-blank' : ''}`;
  if (mem.n === 0) return <span className={cls}>{mem.cur}</span>;
  return (
    <span className={cls}>
      <FlipPart key={`o${mem.n}`} part="out" dir={mem.dir} quick={mem.still}>
        {mem.prev}
      </FlipPart>
      <FlipPart key={`i${mem.n}`} part="in" dir={mem.dir} quick={mem.still}>
        {mem.cur}
      </FlipPart>
    </span>
  );
}

export interface FlipTextProps {
  value: number;
  text: string;
  still?: boolean;
}

export const FlipText = memo(function FlipText({ value, text, still = false }: FlipTextProps) {
  let [mem, setMem] = useState<FlipMemory>({ value, text, at: 0, dir: 'up', quick: false });
  const next = nextFlip(mem, value, text, performance.now());
  if (next !== mem) {
    mem = next;
    setMem(next);
  }
  const chars = Array.from(text);
  return (
    <span className="flip" aria-label={text}>
      {chars.map((ch, i) => (
        // keyed from the right, so digits stay aligned when the length changes
        <FlipChar key={chars.length - i} ch={ch} dir={mem.dir} still={still || mem.quick} />
      ))}
    </span>
  );
});
