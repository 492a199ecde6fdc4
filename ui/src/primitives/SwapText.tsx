// A heading that cross-fades to a new text, letter by letter.

import { memo, useEffect, useRef, useState, type CSSProperties, type ElementType } from 'react';

export const SWAP_MS = 750;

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
      {lines.map((line) => {
        const state = line.id === newestId ? (line.id === 0 ? '' : ' is-in') : ' is-out';
        return (
          <span key={line.id} className={`swap-line${state}`} aria-hidden="true">
            {letters ? (
              Array.from(line.text).map((ch, i) => (
                <span key={i} style={{ '--i': i } as CSSProperties}>
                  {ch === ' ' ? '\u00a0' : ch}
                </span>
              ))
            ) : (
              <span style={{ '--i': 0 } as CSSProperties}>{line.text}</span>
            )}
          </span>
        );
      })}
    </Tag>
  );
});
