// Minimal rendering for component tests under happy-dom.

import { act, type ReactElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface Rendered {
  container: HTMLElement;
  rerender(el: ReactElement): void;
  unmount(): void;
}

// Roots still mounted: a test that leaves one behind leaves its timers running
// into the next test, or into the worker's teardown, where a late warning fails
// the whole run.
const mounted = new Set<() => void>();

export function render(el: ReactElement): Rendered {
  const container = document.createElement('div');
  document.body.appendChild(container);
  let root: Root;
  act(() => {
    root = createRoot(container);
    root.render(el);
  });
  const unmount = () => {
    if (!mounted.delete(unmount)) return;
    act(() => root.unmount());
    container.remove();
  };
  mounted.add(unmount);
  return {
    container,
    rerender: (next) => act(() => root.render(next)),
    unmount,
  };
}

/** Unmounts every root a test rendered and did not unmount itself. */
export function cleanup(): void {
  for (const unmount of [...mounted]) unmount();
}

export { act };
