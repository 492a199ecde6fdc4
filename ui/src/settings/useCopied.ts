// A copy button's short "Copied" state.

import { useEffect, useRef, useState } from 'react';
import { copyText } from '../eqpage/ConsoleTip';

export const COPIED_MS = 1600;

/** [copied, copy]: copy writes the text and, when the clipboard took it, shows copied for 1600 ms. */
export function useCopied(): [boolean, (text: string) => void] {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );
  const copy = (text: string) => {
    void copyText(text).then((ok) => {
      if (!ok) return;
      setCopied(true);
      if (timer.current !== null) clearTimeout(timer.current);
      timer.current = setTimeout(() => {
        timer.current = null;
        setCopied(false);
      }, COPIED_MS);
    });
  };
  return [copied, copy];
}
