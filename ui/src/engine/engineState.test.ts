import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../i18n/lang';
import { engineNeedsSetup, engineStateFromStatus, engineUsable, querySoundStatus, setupErrorText } from './engineState';

beforeEach(() => setLanguage('ru'));
afterEach(() => {
  vi.unstubAllGlobals();
  setLanguage('ru');
});

describe('engine state', () => {
  it.each([
    [
      { installed: true, devices: ['A (x)', 'B'] },
      { kind: 'ready', devices: ['A (x)', 'B'] },
    ],
    [{ installed: true, devices: [] }, { kind: 'nodevice' }],
    [{ installed: true, devices: [7, null] }, { kind: 'nodevice' }],
    [{ installed: true }, { kind: 'nodevice' }],
    [{ installed: false, devices: ['A'] }, { kind: 'missing' }],
    [{ installed: 'yes', devices: ['A'] }, { kind: 'missing' }],
    [null, { kind: 'missing' }],
    ['installed', { kind: 'missing' }],
  ])('sound_status %j is %j', (reply, state) => {
    expect(engineStateFromStatus(reply)).toEqual(state);
  });

  it('is "web" in preview mode and "missing" when the query fails', async () => {
    await expect(querySoundStatus()).resolves.toEqual({ kind: 'web' });
    vi.stubGlobal('__AURVIK__', { invoke: () => Promise.reject('Command sound_status not found') });
    await expect(querySoundStatus()).resolves.toEqual({ kind: 'missing' });
  });

  it('counts as usable when ready or web, needs set-up when missing or without device, neither before an answer', () => {
    const kinds = ['ready', 'web', 'nodevice', 'missing'] as const;
    const states = kinds.map((k) => (k === 'ready' ? { kind: k, devices: ['A'] } : { kind: k }));
    expect(states.map(engineUsable)).toEqual([true, true, false, false]);
    expect(states.map(engineNeedsSetup)).toEqual([false, false, true, true]);
    expect([engineUsable(null), engineNeedsSetup(null)]).toEqual([false, false]);
  });
});

describe('set-up failure texts', () => {
  it.each([
    ['exit 2: no playback device', 'Модуль на месте, но не нашлось'],
    ['rolled back', 'С этим устройством модуль не заработал'],
    ['only blocked device left; rolled back', 'С этим устройством модуль не заработал'],
    ['blocked device', 'На этом устройстве модуль уже один раз мешал звуку'],
    ['The operation was canceled by the user. (os error 1223)', 'Не получилось. Нажмите «Да»'],
    ['', 'Не получилось. Нажмите «Да»'],
  ])('%j', (failure, start) => {
    expect(setupErrorText(failure).startsWith(start)).toBe(true);
  });
  it('is picked in the language of the moment', () => {
    setLanguage('en');
    expect(setupErrorText('no playback device')).toBe(
      'The module is there, but no headphones or speakers are plugged in. Plug them in and press again.',
    );
  });
});
