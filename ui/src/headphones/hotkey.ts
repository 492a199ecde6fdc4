// Capturing the on/off key from a key-cap button, and the key's display form.

import { useState, type KeyboardEvent, type MouseEvent } from 'react';
import { tr } from '../i18n/lang';

interface Held {
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

/** The held modifiers (never the Windows key) followed by the key, joined by " + ". */
export function hotkeyText(held: Held, key: string): string {
  const parts: string[] = [];
  if (held.ctrlKey) parts.push('Ctrl');
  if (held.altKey) parts.push('Alt');
  if (held.shiftKey) parts.push('Shift');
  parts.push(key);
  return parts.join(' + ');
}

const MODIFIER_CODES = /^(Control|Shift|Alt|Meta|OS)(Left|Right)?$/;
const MOUSE_NAMES: Readonly<Record<number, string>> = { 1: 'Mouse3', 3: 'Mouse4', 4: 'Mouse5' };

export interface KeyCapture {
  grab: boolean;
  bind: {
    onClick(): void;
    onBlur(): void;
    onKeyDown(e: KeyboardEvent): void;
    onMouseDown(e: MouseEvent): void;
    onContextMenu(e: MouseEvent): void;
    onAuxClick(e: MouseEvent): void;
  };
}

export function useKeyCapture(onSet: (text: string) => void): KeyCapture {
  const [grab, setGrab] = useState(false);
  const set = (text: string) => {
    onSet(text);
    setGrab(false);
  };
  return {
    grab,
    bind: {
      onClick: () => setGrab(true),
      onBlur: () => setGrab(false),
      onKeyDown(e) {
        if (!grab) return;
        e.preventDefault();
        if (e.key === 'Escape') setGrab(false);
        else if (e.key === 'Backspace') set('');
        else if (!MODIFIER_CODES.test(e.key) && !MODIFIER_CODES.test(e.code) && e.code)
          set(hotkeyText(e, e.code.replace(/^(Key|Digit)/, '')));
      },
      onMouseDown(e) {
        if (!grab) return;
        const name = MOUSE_NAMES[e.button];
        if (!name) return;
        e.preventDefault();
        set(hotkeyText(e, name));
      },
      onContextMenu(e) {
        if (grab) e.preventDefault();
      },
      onAuxClick(e) {
        if (grab) e.preventDefault();
      },
    },
  };
}

export function formatHotkey(text: string): string {
  return text
    .split(' + ')
    .map((part) => {
      if (part === 'Mouse3') return tr('Колёсико', 'Wheel click');
      const mouse = /^Mouse(\d+)$/.exec(part);
      if (mouse) return tr(`Мышь ${mouse[1]}`, `Mouse ${mouse[1]}`);
      if (part.startsWith('Arrow')) return part.slice(5);
      if (part.startsWith('Numpad')) return `Num ${part.slice(6)}`;
      return part;
    })
    .join(' + ');
}
