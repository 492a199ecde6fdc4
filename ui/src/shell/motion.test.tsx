// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render } from '../testing/render';
import { useReducedMotion } from './motion';

// A system preference the test can change while the page is open.
function fakePreference(initially: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    matches: initially,
    addEventListener: (_: string, f: () => void) => listeners.add(f),
    removeEventListener: (_: string, f: () => void) => listeners.delete(f),
  };
  vi.stubGlobal('matchMedia', (q: string) => {
    expect(q).toBe('(prefers-reduced-motion: reduce)');
    return query;
  });
  return {
    listeners,
    set(v: boolean) {
      query.matches = v;
      act(() => listeners.forEach((f) => f()));
    },
  };
}

function Shows() {
  return <i>{String(useReducedMotion())}</i>;
}

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe('useReducedMotion', () => {
  it.each([true, false])('starts from the system preference (%s) and follows its changes', (initially) => {
    const pref = fakePreference(initially);
    const { container, unmount } = render(<Shows />);
    expect(container.textContent).toBe(String(initially));
    pref.set(!initially);
    expect(container.textContent).toBe(String(!initially));
    pref.set(initially);
    expect(container.textContent).toBe(String(initially));
    unmount();
    expect(pref.listeners.size).toBe(0);
  });

  it.each([
    ['no matchMedia', undefined],
    [
      'a matchMedia that throws',
      () => {
        throw new Error('no media queries');
      },
    ],
  ])('is false with %s', (_, matchMedia) => {
    vi.stubGlobal('matchMedia', matchMedia);
    const { container } = render(<Shows />);
    expect(container.textContent).toBe('false');
  });
});
