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

/**
 * Runs a short animation from script where one may run (see canAnimate) and gives it
 * back to be cancelled; the element's own style is where it comes to rest.
 */
export function playOnce(
  el: Element | null,
  frames: Keyframe[],
  timing: KeyframeAnimationOptions,
): Animation | undefined {
  if (!el || !canAnimate(el)) return undefined;
  try {
    const a = el.animate(frames, timing);
    // cancelling is how a leaving element stops its animation, not a failure
    a.finished?.catch(() => {});
    return a;
  } catch {
    return undefined;
  }
}
