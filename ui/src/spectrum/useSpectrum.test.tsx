// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { AurvikBridge } from '../bridge';
import { act, render } from '../testing/render';
import { useSpectrum } from './useSpectrum';

function fakeShell() {
  const log: string[] = [];
  const listeners = new Map<number, (p: unknown) => void>();
  const b: AurvikBridge = {
    invoke: async (cmd) => {
      log.push(cmd);
      return null;
    },
    listen: (event, cb) => {
      log.push(`listen ${event}`);
      listeners.set(listeners.size + 1, cb);
      return listeners.size;
    },
    unlisten: (id) => {
      log.push('unlisten');
      listeners.delete(id);
    },
    window: { minimize: () => {}, close: () => {}, isVisible: async () => true, isMinimized: async () => false },
    version: async () => '1.8.0',
    openUrl: async () => {},
  };
  vi.stubGlobal('__AURVIK__', b);
  return { log, emit: (p: unknown) => listeners.forEach((cb) => cb(p)) };
}

afterEach(() => vi.unstubAllGlobals());

let seen: Uint8Array | null = null;
function Probe() {
  seen = useSpectrum();
  return null;
}

describe('useSpectrum in the app', () => {
  it('listens before it starts the stream, stops and unlistens on unmount and clears the levels', async () => {
    const shell = fakeShell();
    const r = render(<Probe />);
    await act(async () => {});
    expect(shell.log).toEqual(['listen aurvik-spectrum', 'spectrum_start']);
    const levels = seen!;
    shell.emit(new Array(64).fill(300));
    expect(levels[63]).toBe(255);
    r.rerender(<Probe />);
    expect(seen).toBe(levels);
    r.unmount();
    expect(shell.log.slice(2)).toEqual(['unlisten', 'spectrum_stop']);
    expect(levels.every((v) => v === 0)).toBe(true);
  });

  it('sends only spectrum_stop when left before its listener was registered', async () => {
    const shell = fakeShell();
    const r = render(<Probe />);
    r.unmount();
    await act(async () => {});
    expect(shell.log).toEqual(['spectrum_stop']);
  });
});
