// Whether a script-driven element animation may run: not under the system's
// reduced-motion preference, not with the Animations switch off, and only where the
// platform can animate elements at all.

export function prefersReducedMotion(): boolean {
  try {
    return typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
  } catch {
    return false;
  }
}

export function canAnimate(el: Element): boolean {
  if (typeof (el as HTMLElement).animate !== 'function') return false;
  if (el.closest('.no-motion')) return false;
  return !prefersReducedMotion();
}
