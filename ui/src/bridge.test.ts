import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  appVersion,
  invoke,
  isInApp,
  isPreview,
  listen,
  openExternal,
  PREVIEW_ERROR,
  windowAction,
  windowShown,
  type AurvikBridge,
} from './bridge';

function fakeBridge(over: Partial<AurvikBridge> = {}) {
  const calls: unknown[][] = [];
  const listeners = new Map<number, (p: unknown) => void>();
  let next = 1;
  const b: AurvikBridge = {
    invoke: vi.fn(async (cmd: string, args: object) => {
      calls.push(['invoke', cmd, args]);
      return cmd === 'sound_status' ? { installed: true, devices: [] } : null;
    }),
    listen: vi.fn((event: string, cb: (p: unknown) => void) => {
      calls.push(['listen', event]);
      listeners.set(next, cb);
      return next++;
    }),
    unlisten: vi.fn((id: number) => {
      calls.push(['unlisten', id]);
      listeners.delete(id);
    }),
    window: {
      minimize: vi.fn(async () => void calls.push(['minimize'])),
      close: vi.fn(async () => void calls.push(['close'])),
      isVisible: vi.fn(async () => true),
      isMinimized: vi.fn(async () => false),
    },
    version: vi.fn(async () => '1.8.0'),
    openUrl: vi.fn(async (url: string) => void calls.push(['openUrl', url])),
    ...over,
  };
  vi.stubGlobal('__AURVIK__', b);
  return { b, calls, listeners };
}

afterEach(() => vi.unstubAllGlobals());

describe('preview mode (no bridge)', () => {
  it('is detected, sends nothing and answers with stand-ins', async () => {
    expect(isInApp()).toBe(false);
    expect(isPreview()).toBe(true);
    await expect(invoke('sound_status')).rejects.toBe(PREVIEW_ERROR);
    const stop = listen('aurvik-toggle', () => {});
    expect(() => stop()).not.toThrow();
    expect(() => windowAction('close')).not.toThrow();
    expect(await windowShown()).toBe(true);
    expect(await appVersion()).toBeNull();
  });
  it('opens links in a new tab without an opener, and only web and mail links', () => {
    const open = vi.fn();
    vi.stubGlobal('window', { open });
    openExternal('https://example.org/x');
    openExternal('file:///C:/Windows/win.ini');
    openExternal('javascript:alert(1)');
    expect(open.mock.calls).toEqual([['https://example.org/x', '_blank', 'noopener,noreferrer']]);
  });
});

describe('in the desktop program', () => {
  it('invokes commands with their named arguments and passes the reply on', async () => {
    const { calls } = fakeBridge();
    expect(isInApp()).toBe(true);
    expect(await invoke('sound_status')).toEqual({ installed: true, devices: [] });
    await invoke('sound_apply', { config: 'x' });
    expect(calls).toEqual([
      ['invoke', 'sound_status', {}],
      ['invoke', 'sound_apply', { config: 'x' }],
    ]);
  });
  it("rejects with the backend's error text, also when the shell throws", async () => {
    fakeBridge({ invoke: async () => Promise.reject('engine not installed') });
    await expect(invoke('sound_apply', { config: '' })).rejects.toBe('engine not installed');
    fakeBridge({ invoke: async () => Promise.reject(new Error('Command nope not found')) });
    await expect(invoke('nope')).rejects.toBe('Command nope not found');
    fakeBridge({
      invoke: () => {
        throw new Error('bridge gone');
      },
    });
    await expect(invoke('x')).rejects.toBe('bridge gone');
  });
  it('delivers events until the listener stops, and stops only once', () => {
    const { b, listeners } = fakeBridge();
    const got: unknown[] = [];
    const stop = listen<boolean>('aurvik-visible', (v) => got.push(v));
    listeners.get(1)!(false);
    stop();
    stop();
    expect(got).toEqual([false]);
    expect(b.unlisten).toHaveBeenCalledTimes(1);
    expect(listeners.size).toBe(0);
  });
  it('wraps the window, version and opener', async () => {
    const { calls } = fakeBridge();
    windowAction('minimize');
    windowAction('close');
    openExternal('mailto:help@example.org');
    await Promise.resolve();
    expect(calls).toEqual([['minimize'], ['close'], ['openUrl', 'mailto:help@example.org']]);
    expect(await appVersion()).toBe('1.8.0');
    expect(await windowShown()).toBe(true);
    fakeBridge({
      window: { minimize: vi.fn(), close: vi.fn(), isVisible: async () => true, isMinimized: async () => true },
    });
    expect(await windowShown()).toBe(false);
  });
  it('treats a failed version query as no version', async () => {
    fakeBridge({ version: async () => Promise.reject('nope') });
    expect(await appVersion()).toBeNull();
  });
});
