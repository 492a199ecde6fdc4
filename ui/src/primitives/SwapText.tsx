// A heading that cross-fades to a new text, letter by letter.

import { memo, useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type ElementType } from 'react';
import { playOnce } from '../shell/motion';
import { springEasing } from './easing';

export const SWAP_MS = 750;
const IN_MS = 500;
const OUT_MS = 350;
const LETTER_STEP_MS = 18;

export interface SwapLine {
  text: string;
  id: number;
}

/** The newest line and the new one; unchanged when the newest already holds the text. */
export function swapLines(lines: readonly SwapLine[], text: string): readonly SwapLine[] {
  const newest = lines[lines.length - 1]!;
  if (newest.text === text) return lines;
  return [newest, { text, id: newest.id + 1 }];
}

// The fades are run from script, not by CSS animations of the line's class: WebKit's
// web process kept memory for every CSS animation begun on these lines while a handle
// was dragged, and none for the same animations begun through element.animate().
function Line({ text, state, letters }: { text: string; state: '' | 'in' | 'out'; letters: boolean }) {
  const ref = useRef<HTMLSpanElement>(null);
  const entering = state === 'in';
  const leaving = state === 'out';
  useLayoutEffect(() => {
    if (!entering || !ref.current) return;
    const arrivals = Array.from(ref.current.children, (letter, i) =>
      playOnce(
        letter,
        [
          { opacity: 0, transform: 'translateY(0.45em)', filter: 'blur(4px)' },
          { opacity: 1, transform: 'none', filter: 'none' },
        ],
        { duration: IN_MS, delay: i * LETTER_STEP_MS, easing: springEasing(), fill: 'backwards' },
      ),
    );
    // a line that starts leaving stops arriving
    return () => arrivals.forEach((a) => a?.cancel());
  }, [entering]);
  useLayoutEffect(() => {
    if (!leaving) return;
    const a = playOnce(
      ref.current,
      [{ opacity: 1 }, { opacity: 0, transform: 'translateY(-0.35em)', filter: 'blur(4px)' }],
      { duration: OUT_MS, easing: springEasing() },
    );
    return () => a?.cancel();
  }, [leaving]);
  return (
    <span ref={ref} className={`swap-line${state ? ` is-${state}` : ''}`} aria-hidden="true">
      {letters ? (
        Array.from(text).map((ch, i) => (
          <span key={i} style={{ '--i': i } as CSSProperties}>
            {ch === ' ' ? '\u00a0' : ch}
          </span>
        ))
      ) : (
        <span style={{ '--i': 0 } as CSSProperties}>{text}</span>
      )}
    </span>
  );
}

export interface SwapTextProps {
  text: string;
  as?: ElementType;
  className?: string;
  letters?: boolean;
}

export const SwapText = memo(function SwapText({
  text,
  as: Tag = 'h1',
  className = '',
  letters = true,
}: SwapTextProps) {
  const [lines, setLines] = useState<readonly SwapLine[]>([{ text, id: 0 }]);
  const first = useRef(true);

  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    setLines((old) => swapLines(old, text));
    // a change before the fade ends cancels this trim; the next one starts its own
    const timer = setTimeout(() => setLines((old) => (old.length > 1 ? [old[old.length - 1]!] : old)), SWAP_MS);
    return () => clearTimeout(timer);
  }, [text]);

  const newestId = lines[lines.length - 1]!.id;
  return (
    <Tag className={`swap ${className}`.trim()} aria-label={text}>
      {lines.map((line) => (
        <Line
          key={line.id}
          text={line.text}
          state={line.id === newestId ? (line.id === 0 ? '' : 'in') : 'out'}
          letters={letters}
        />
      ))}
    </Tag>
  );
});
