// Hot-key texts: what a captured key press is written as ("Ctrl + Shift + S", the form
// the backend parses) and how such a text is shown to the player.

import { tr } from '../i18n/lang';

export const HOTKEY_JOIN = ' + ';

export interface HeldModifiers {
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

/** The modifiers held, in the fixed order; the Windows key is never part of the text. */
function modifierParts(m: HeldModifiers): string[] {
  const parts: string[] = [];
  if (m.ctrlKey) parts.push('Ctrl');
  if (m.altKey) parts.push('Alt');
  if (m.shiftKey) parts.push('Shift');
  return parts;
}

const MODIFIER_KEYS = new Set(['Control', 'Shift', 'Alt', 'AltGraph', 'Meta', 'OS']);
const MODIFIER_CODES = /^(Control|Shift|Alt|Meta|OS)(Left|Right)$/;

/** A press of a modifier on its own: capture goes on waiting for the key. */
export function isModifierOnly(e: { key: string; code: string }): boolean {
  return MODIFIER_KEYS.has(e.key) || MODIFIER_CODES.test(e.code);
}

/** The key's physical code without a leading "Key" or "Digit" ("KeyS" is "S", "Digit1" is "1"). */
export function keyName(code: string): string {
  if (/^Key[A-Z]$/.test(code)) return code.slice(3);
  if (/^Digit[0-9]$/.test(code)) return code.slice(5);
  return code;
}

export function hotkeyText(m: HeldModifiers, key: string): string {
  return [...modifierParts(m), key].join(HOTKEY_JOIN);
}

/** The text for a key press (not Escape, Backspace or a lone modifier). */
export function hotkeyFromKey(e: HeldModifiers & { code: string }): string {
  return hotkeyText(e, keyName(e.code));
}

/** Middle, back and forward buttons (DOM buttons 1, 3, 4); null for the others. */
export function mouseKeyName(button: number): string | null {
  if (button === 1) return 'Mouse3';
  if (button === 3) return 'Mouse4';
  if (button === 4) return 'Mouse5';
  return null;
}

function formatPart(part: string): string {
  if (part === 'Mouse3') return tr('Колёсико', 'Wheel click');
  const mouse = /^Mouse(\d+)$/.exec(part);
  if (mouse) return tr(`Мышь ${mouse[1]}`, `Mouse ${mouse[1]}`);
  if (part.startsWith('Arrow')) return part.slice(5);
  if (part.startsWith('Numpad')) return `Num ${part.slice(6)}`;
  return part;
}

/** The display form: "Ctrl + ArrowLeft" shows as "Ctrl + Left", "Mouse3" as "Wheel click". */
export function formatHotkey(text: string): string {
  return String(text).split(HOTKEY_JOIN).map(formatPart).join(HOTKEY_JOIN);
}
