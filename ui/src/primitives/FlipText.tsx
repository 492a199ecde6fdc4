// A text whose characters flip when it changes; the value gives the direction.

import { memo, useState } from 'react';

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
  const mod = `is-${mem.dir}${mem.still ? ' is-quick' : ''}`;
  return (
    <span className={cls}>
      <span key={`o${mem.n}`} className={`flip-out ${mod}`} aria-hidden="true">
        {mem.prev}
      </span>
      <span key={`i${mem.n}`} className={`flip-in ${mod}`}>
        {mem.cur}
      </span>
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
