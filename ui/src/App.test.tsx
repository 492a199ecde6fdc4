// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { App } from './App';
import { act, cleanup, render } from './testing/render';
import type { AurvikBridge } from './bridge';
import { setLanguage } from './i18n/lang';
import { APPLY_INTERVAL_MS } from './engine/applyConfig';

function fakeShell(answers: Record<string, unknown> = {}) {
  const sent: [string, unknown][] = [];
  const listeners = new Map<string, (p: unknown) => void>();
  const b: AurvikBridge = {
    invoke: async (cmd, args) => {
      sent.push([cmd, args]);
      return answers[cmd] ?? null;
    },
    listen: (event, cb) => {
      listeners.set(event, cb);
      return listeners.size;
    },
    unlisten: () => {},
    window: { minimize: () => {}, close: () => {}, isVisible: async () => true, isMinimized: async () => false },
    version: async () => '1.8.0',
    openUrl: async () => {},
  };
  vi.stubGlobal('__AURVIK__', b);
  const emit = (event: string, payload?: unknown) => act(() => listeners.get(event)?.(payload));
  // diag_run and update_check follow the splash, and backup_save comes 3 s after a
  // change: a loaded machine can reach either while the test still runs
  const later = new Set(['diag_run', 'update_check', 'backup_save']);
  return { sent, emit, names: () => sent.map(([c]) => c).filter((c) => !later.has(c)) };
}

beforeEach(async () => {
  // The engine-text sender is one per page: let the throttle of the test
  // before run out, as a fresh page load would.
  await new Promise((r) => setTimeout(r, APPLY_INTERVAL_MS + 5));
  localStorage.clear();
  // the first-run guide has tests of its own; here it would only cover the frame
  localStorage.setItem('aurvik-onboarded', '1');
  setLanguage('ru');
  HTMLMediaElement.prototype.play = () => new Promise<void>(() => {});
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  document.body.innerHTML = '';
});

const flush = () => act(async () => {});

// a whole App per test: generous on a loaded machine
describe('App in the desktop shell', { timeout: 20000 }, () => {
  it('plays the cue for a toggle event only, and not when two toggles cancel out before a render', async () => {
    const shell = fakeShell({ sound_status: { installed: true, devices: ['Speakers'] } });
    const r = render(<App />);
    await flush();
    const cues = () => shell.sent.filter(([c]) => c === 'play_cue').map(([, a]) => a);

    shell.emit('aurvik-toggle');
    await flush();
    expect(cues()).toEqual([{ on: true, loud: false }]);

    act(() => {
      shell.emit('aurvik-toggle');
      shell.emit('aurvik-toggle');
    });
    await flush();
    expect(cues()).toHaveLength(1);

    const power = r.container.querySelector<HTMLButtonElement>('.rail-power')!;
    expect(power.disabled).toBe(false);
    act(() => power.click());
    await flush();
    expect(power.className).not.toContain('is-on');
    expect(cues()).toHaveLength(1);
  });

  it('sends the start-up commands once, in order, and follows a language change', async () => {
    const shell = fakeShell({ sound_status: { installed: true, devices: [] } });
    const r = render(<App />);
    await flush();
    expect(shell.names()).toEqual([
      'sound_status',
      'install_ping',
      'sound_apply',
      'set_app_prefs',
      'tray_state',
      'diag_stats',
    ]);
    expect(r.container.querySelector('.app')!.getAttribute('data-version')).toBe('1.8.0');
    expect(r.container.querySelector('.setup-title')!.textContent).toBe('Подключите наушники');

    act(() => r.container.querySelector<HTMLButtonElement>('.rail-btn[data-id="settings"]')!.click());
    act(() => r.container.querySelector<HTMLButtonElement>('.seg-b-en')!.click());
    await flush();
    expect(shell.names().slice(6)).toEqual(['set_app_prefs', 'tray_state']);
    expect(shell.sent.filter(([c]) => c === 'tray_state')[1]![1]).toEqual({ on: false, en: true });
    expect(r.container.querySelector('.top-page')!.textContent).toBe('Settings');
    expect(localStorage.getItem('aurvik-lang')).toBe('en');
  });

  it('shows the hidden-gesture toast after seven logo clicks and opens the Headphones page', async () => {
    fakeShell();
    const r = render(<App />);
    await flush();
    const logo = r.container.querySelector<HTMLElement>('.logo-hit')!;
    act(() => {
      for (let i = 0; i < 7; i++) logo.click();
    });
    expect(r.container.querySelector('.egg-toast')!.textContent).toBe('Ты нашёл пасхалку');
    expect(r.container.querySelector('.rail-btn[data-id="phones"]')!.className).toContain('is-on');
  });
});

describe('the equalizer page away and back', { timeout: 20000 }, () => {
  const go = (c: HTMLElement, id: string) =>
    act(() => c.querySelector<HTMLButtonElement>(`.rail-btn[data-id="${id}"]`)!.click());
  const press = (code: string, ctrlKey = false) =>
    act(() => window.dispatchEvent(new KeyboardEvent('keydown', { code, ctrlKey, bubbles: true })));

  it('keeps the shelf on Mine with the save form open', async () => {
    fakeShell({ sound_status: { installed: true, devices: ['Speakers'] } });
    const r = render(<App />);
    await flush();
    act(() => r.container.querySelector<HTMLButtonElement>('.big-power')!.click());
    act(() => r.container.querySelector<HTMLButtonElement>('.seg-b-mine')!.click());
    act(() => r.container.querySelector<HTMLButtonElement>('.save-btn')!.click());
    expect(r.container.querySelector('.namer')).not.toBeNull();

    go(r.container, 'settings');
    expect(r.container.querySelector('.namer')).toBeNull();
    go(r.container, 'eq');
    expect(r.container.querySelector('.seg-b-mine')!.getAttribute('aria-checked')).toBe('true');
    expect(r.container.querySelector('.namer')).not.toBeNull();
  });

  it('counts the arrow-key sequence on this page only, across a visit elsewhere and an undo', async () => {
    const shell = fakeShell({ sound_status: { installed: true, devices: ['Speakers'] } });
    const r = render(<App />);
    await flush();
    const tones = () => shell.sent.filter(([c]) => c === 'play_tones').length;
    for (const k of ['ArrowUp', 'ArrowUp', 'ArrowDown', 'ArrowDown']) press(k);
    go(r.container, 'settings');
    // not counted here: an "ArrowUp" would have started the sequence over
    for (const k of ['ArrowUp', 'ArrowLeft']) press(k);
    go(r.container, 'eq');
    press('KeyZ', true);
    for (const k of ['ArrowLeft', 'ArrowRight', 'ArrowLeft']) press(k);
    expect(tones()).toBe(0);
    press('ArrowRight');
    expect(tones()).toBe(1);
  });
});
