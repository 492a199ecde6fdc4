// The key-cap button's capture: a click starts listening, the next key or extra mouse
// button becomes the hot-key text, Escape leaves the old one, Backspace clears it.

import { useCallback, useState, type KeyboardEvent, type MouseEvent } from 'react';
import { hotkeyFromKey, hotkeyText, isModifierOnly, mouseKeyName } from './hotkey';

export interface KeyCaptureBind {
  onClick(): void;
  onBlur(): void;
  onKeyDown(e: KeyboardEvent): void;
  onMouseDown(e: MouseEvent): void;
  onMouseUp(e: MouseEvent): void;
  onAuxClick(e: MouseEvent): void;
  onContextMenu(e: MouseEvent): void;
}

export interface KeyCapture {
  grab: boolean;
  bind: KeyCaptureBind;
}

export function useKeyCapture(onSet: (text: string) => void): KeyCapture {
  const [grab, setGrab] = useState(false);

  const set = useCallback(
    (text: string) => {
      setGrab(false);
      onSet(text);
    },
    [onSet],
  );

  const bind: KeyCaptureBind = {
    onClick: () => setGrab(true),
    onBlur: () => setGrab(false),
    onKeyDown: (e) => {
      if (!grab) return;
      e.preventDefault();
      // the page's own shortcuts (undo, the support dialog) must not see the key being bound
      e.stopPropagation();
      if (e.key === 'Escape' || e.code === 'Escape') {
        setGrab(false);
        return;
      }
      if (e.key === 'Backspace' || e.code === 'Backspace') {
        set('');
        return;
      }
      if (isModifierOnly(e)) return;
      set(hotkeyFromKey(e));
    },
    onMouseDown: (e) => {
      if (!grab) return;
      const name = mouseKeyName(e.button);
      if (name === null) return;
      e.preventDefault();
      set(hotkeyText(e, name));
    },
    // Back and forward act when released, after the capture has ended: the key-cap
    // never lets an extra button's release navigate or scroll.
    onMouseUp: (e) => {
      if (e.button !== 0) e.preventDefault();
    },
    onAuxClick: (e) => {
      e.preventDefault();
    },
    onContextMenu: (e) => {
      if (grab) e.preventDefault();
    },
  };
  return { grab, bind };
}
