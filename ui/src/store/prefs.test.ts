import { afterEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage } from '../testing/memoryStorage';
import { DEFAULT_PREFS, loadPrefs, savePrefs } from './prefs';
import { PREFS_KEY } from './storage';

function loadFrom(raw: string | null, opts = {}) {
  const s = new MemoryStorage(opts);
  if (raw !== null) s.seed({ [PREFS_KEY]: raw });
  vi.stubGlobal('localStorage', s);
  return loadPrefs();
}

afterEach(() => vi.unstubAllGlobals());

describe('loadPrefs', () => {
  it.each([
    ['nothing stored', null],
    ['bad JSON', '{"tray":'],
    ['a list', '[false,false]'],
    ['null', 'null'],
    ['an empty object', '{}'],
  ])('%s gives the defaults', (_w, raw) => {
    expect(loadFrom(raw)).toEqual(DEFAULT_PREFS);
  });

  it('gives the defaults when storage cannot be read', () => {
    expect(loadFrom(null, { broken: true })).toEqual(DEFAULT_PREFS);
  });

  it.each([
    ['autostart true only when stored true', { autostart: 1 }, { autostart: false }],
    ['autostart true', { autostart: true }, { autostart: true }],
    ['tray off only when stored false', { tray: 0 }, { tray: true }],
    ['tray false', { tray: false }, { tray: false }],
    ['motion false', { motion: false }, { motion: false }],
    ['motion as a text', { motion: 'false' }, { motion: true }],
    ['stats false', { stats: false }, { stats: false }],
    ['cue false', { cue: false }, { cue: false }],
    ['cueLoud true', { cueLoud: true }, { cueLoud: true }],
    ['cueLoud truthy but not true', { cueLoud: 'yes' }, { cueLoud: false }],
    ['a cleared hot key stays cleared', { hotkey: '' }, { hotkey: '' }],
    ['a hot key that is not a text', { hotkey: 83 }, { hotkey: 'Ctrl + Alt + S' }],
    ['a custom hot key', { hotkey: 'Ctrl + Shift + F9' }, { hotkey: 'Ctrl + Shift + F9' }],
    ['sphereColor is always white', { sphereColor: 'music' }, { sphereColor: 'white' }],
  ])('%s', (_w, stored, expected) => {
    expect(loadFrom(JSON.stringify(stored))).toEqual({ ...DEFAULT_PREFS, ...expected });
  });

  it('round-trips through savePrefs', () => {
    vi.stubGlobal('localStorage', new MemoryStorage());
    const p = { ...DEFAULT_PREFS, autostart: true, tray: false, hotkey: 'Alt + F1', motion: false, cueLoud: true };
    savePrefs(p);
    expect(loadPrefs()).toEqual(p);
  });
});
