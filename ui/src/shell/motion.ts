// Whether a script-driven element animation may run: not under the system's
// reduced-motion preference, not with the Animations switch off, and only where the
// platform can animate elements at all.

import { useEffect, useState } from 'react';

const REDUCE = '(prefers-reduced-motion: reduce)';

export function prefersReducedMotion(): boolean {
  try {
    return typeof matchMedia === 'function' && matchMedia(REDUCE).matches;
  } catch {
    return false;
  }
}

// The system's reduced-motion preference as state, following it when the player
// changes it while the window is open: for what moves of its own outside CSS (the
// background's cloud), which the stylesheet's media query cannot stop.
export function useReducedMotion(): boolean {
  const [reduce, setReduce] = useState(prefersReducedMotion);
  useEffect(() => {
    let query: MediaQueryList;
    try {
      if (typeof matchMedia !== 'function') return;
      query = matchMedia(REDUCE);
    } catch {
      return;
    }
    const follow = () => setReduce(query.matches);
    follow();
    query.addEventListener('change', follow);
    return () => query.removeEventListener('change', follow);
  }, []);
  return reduce;
}

export function canAnimate(el: Element): boolean {
  if (typeof (el as HTMLElement).animate !== 'function') return false;
  if (el.closest('.no-motion')) return false;
  return !prefersReducedMotion();
}
