// A copy button's short "Copied" state.

import { useState } from 'react';
import { copyText } from '../eqpage/ConsoleTip';
import { useRestartableTimer } from '../restartableTimer';

export const COPIED_MS = 1600;

/** [copied, copy]: copy writes the text and, when the clipboard took it, shows copied for 1600 ms. */
export function useCopied(): [boolean, (text: string) => void] {
  const [copied, setCopied] = useState(false);
  const timer = useRestartableTimer();
  const copy = (text: string) => {
    void copyText(text).then((ok) => {
      if (!ok) return;
      setCopied(true);
      timer.start(() => setCopied(false), COPIED_MS);
    });
  };
  return [copied, copy];
}
