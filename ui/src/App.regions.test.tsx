// @vitest-environment happy-dom
// What a pointer over the curve draws: hovering a handle and dragging it must draw the
// plot, not the frame around it. Each region's component is counted where it is
// defined, so a region that React skips does not count.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AurvikBridge } from './bridge';
import { setLanguage } from './i18n/lang';
import { act, cleanup, render } from './testing/render';

const drawn = vi.hoisted(() => ({}) as Record<string, number>);

type Counted = (name: string, c: unknown) => unknown;
/** The component, drawing as before, with each of its own renders counted under `name`. */
const counted: Counted = vi.hoisted(() => (name: string, c: unknown) => {
  const memoTag = Symbol.for('react.memo');
  const wrap = (f: (props: object) => unknown) => {
    const inner = (props: object) => {
      drawn[name] = (drawn[name] ?? 0) + 1;
      return f(props);
    };
    return inner;
  };
  const m = c as { $$typeof?: symbol; type?: (p: object) => unknown; compare?: unknown };
  if (m.$$typeof === memoTag) return { ...m, type: wrap(m.type!) };
  return wrap(c as (p: object) => unknown);
});

/** A module factory: the module as it is, with its export `name` counted. */
const countedExport = vi.hoisted(() => (name: string) => async (orig: () => Promise<Record<string, unknown>>) => {
  const m = await orig();
  return { ...m, [name]: counted(name, m[name]) };
});

vi.mock('./shell/TopBar', countedExport('TopBar'));
vi.mock('./shell/Rail', countedExport('Rail'));
vi.mock('./settings/UpdateBanner', countedExport('UpdateBanner'));
vi.mock('./background/CalmBackground', countedExport('CalmBackground'));
// the root calls this hook once per render of its own
vi.mock('./shell/useWindowVisible', async (orig) => {
  const m = await orig<typeof import('./shell/useWindowVisible')>();
  return {
    ...m,
    useWindowVisible: () => {
      drawn.App = (drawn.App ?? 0) + 1;
      return m.useWindowVisible();
    },
  };
});

const { App } = await import('./App');

function fakeShell() {
  const b: AurvikBridge = {
    invoke: async (cmd) => (cmd === 'sound_status' ? { installed: true, devices: ['Speakers'] } : null),
    listen: () => 1,
    unlisten: () => {},
    window: { minimize: () => {}, close: () => {}, isVisible: async () => true, isMinimized: async () => false },
    version: async () => '1.8.0',
    openUrl: async () => {},
  };
  vi.stubGlobal('__AURVIK__', b);
}

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  localStorage.setItem('aurvik-onboarded', '1');
  // the sound on, so the background follows the curve as it does in use
  localStorage.setItem('aurvik-v1', JSON.stringify({ on: true }));
  setLanguage('ru');
  HTMLMediaElement.prototype.play = () => new Promise<void>(() => {});
  // a plot with a height, for the drag to measure against
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({
    x: 0,
    y: 0,
    top: 0,
    left: 0,
    width: 800,
    height: 200,
    right: 800,
    bottom: 200,
    toJSON: () => ({}),
  } as DOMRect);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  document.body.innerHTML = '';
});

const node = (c: HTMLElement) => c.querySelector<HTMLButtonElement>('.node[data-band="3"]')!;
const pointer = (type: string, init: PointerEventInit = {}) =>
  new PointerEvent(type, { bubbles: true, pointerId: 1, button: 0, ...init });

/** The pointer passing from the plot onto a handle (React reads that from the plot's out event). */
const enter = (c: HTMLElement) =>
  act(() => c.querySelector('.plot')!.dispatchEvent(pointer('pointerout', { relatedTarget: node(c) })));

interface Case {
  what: string;
  /** Acts on the page and returns what shows that the action took. */
  act(c: HTMLElement): () => unknown;
  shows: unknown;
  /** Regions that must not draw at all. */
  still: string[];
}

const cases: Case[] = [
  {
    what: 'a pointer entering a band handle',
    act: (c) => {
      enter(c);
      return () => c.querySelector('.scale-f.is-on')?.textContent;
    },
    shows: '250',
    still: ['App', 'TopBar', 'Rail', 'UpdateBanner', 'CalmBackground'],
  },
  {
    what: 'a pointer leaving a band handle',
    act: (c) => {
      enter(c);
      expect(c.querySelectorAll('.scale-f.is-on')).toHaveLength(1);
      for (const k of Object.keys(drawn)) delete drawn[k];
      act(() => node(c).dispatchEvent(pointer('pointerout', { relatedTarget: c.querySelector('.plot') })));
      return () => c.querySelectorAll('.scale-f.is-on').length;
    },
    shows: 0,
    still: ['App', 'TopBar', 'Rail', 'UpdateBanner', 'CalmBackground'],
  },
  {
    // the curve itself changes, so the root and the background that follows it draw;
    // the frame around the page must not
    what: 'the pointer moves of a drag',
    act: (c) => {
      act(() => node(c).dispatchEvent(pointer('pointerdown', { clientY: 100 })));
      for (const k of Object.keys(drawn)) delete drawn[k];
      for (const y of [90, 80, 70, 60]) act(() => window.dispatchEvent(pointer('pointermove', { clientY: y })));
      return () => node(c).getAttribute('aria-valuenow');
    },
    shows: '12',
    still: ['TopBar', 'Rail', 'UpdateBanner'],
  },
  {
    // 0.8 px of the 200 px plot is a quarter decibel: every move rounds to the same gain
    what: 'the pointer moves of a drag within one rounded step',
    act: (c) => {
      act(() => node(c).dispatchEvent(pointer('pointerdown', { clientY: 100 })));
      for (const k of Object.keys(drawn)) delete drawn[k];
      const setItem = vi.spyOn(localStorage, 'setItem');
      for (const y of [100.3, 99.5, 100.6, 100])
        act(() => window.dispatchEvent(pointer('pointermove', { clientY: y })));
      const stored = () => setItem.mock.calls.filter(([key]) => key === 'aurvik-v1').length;
      return () => `${node(c).getAttribute('aria-valuenow')} dB, stored ${stored()} times`;
    },
    shows: '0 dB, stored 0 times',
    still: ['App', 'TopBar', 'Rail', 'UpdateBanner', 'CalmBackground'],
  },
];

describe('a pointer over the curve', () => {
  it.each(cases)('$what draws none of $still', async ({ act: run, shows, still }) => {
    fakeShell();
    const r = render(<App />);
    // past the splash, so every region of the frame is on screen
    await act(async () => vi.advanceTimersByTime(4000));
    expect(r.container.querySelector('.boot')).toBeNull();
    for (const k of Object.keys(drawn)) delete drawn[k];

    const seen = run(r.container);
    expect(seen()).toBe(shows);
    expect(Object.fromEntries(still.map((n) => [n, drawn[n] ?? 0]))).toEqual(
      Object.fromEntries(still.map((n) => [n, 0])),
    );
  });
});
