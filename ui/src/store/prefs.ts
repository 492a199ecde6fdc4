// The interface preferences. Every member is read on its own, so one bad member never
// costs the others.

import { isRecord, PREFS_KEY, readJson, writeItem } from './storage';

export interface UiPrefs {
  autostart: boolean;
  tray: boolean;
  hotkey: string;
  /** The Animations switch. */
  motion: boolean;
  /** The statistics switch. */
  stats: boolean;
  sphereColor: 'white';
  /** Sound on switch. */
  cue: boolean;
  cueLoud: boolean;
}

export const DEFAULT_HOTKEY = 'Ctrl + Alt + S';

export const DEFAULT_PREFS: Readonly<UiPrefs> = Object.freeze({
  autostart: false,
  tray: true,
  hotkey: DEFAULT_HOTKEY,
  motion: true,
  stats: true,
  sphereColor: 'white',
  cue: true,
  cueLoud: false,
});

export function prefsFromJson(v: unknown): UiPrefs {
  const p = isRecord(v) ? v : {};
  return {
    autostart: p.autostart === true,
    tray: p.tray !== false,
    // an empty text is a cleared hot key, not a missing one
    hotkey: typeof p.hotkey === 'string' ? p.hotkey : DEFAULT_HOTKEY,
    motion: p.motion !== false,
    stats: p.stats !== false,
    sphereColor: 'white',
    cue: p.cue !== false,
    cueLoud: p.cueLoud === true,
  };
}

export function loadPrefs(): UiPrefs {
  try {
    return prefsFromJson(readJson(PREFS_KEY));
  } catch {
    return { ...DEFAULT_PREFS };
  }
}

export function savePrefs(prefs: UiPrefs): void {
  writeItem(PREFS_KEY, JSON.stringify(prefs));
}
