// The hidden gesture: seven clicks on the logo within two seconds.

export const GESTURE_CLICKS = 7;
export const GESTURE_WINDOW_MS = 2000;
export const GESTURE_TOAST_MS = 3200;

/** The click times kept after a click at `now`, and whether the gesture completed. */
export function logoClick(times: readonly number[], now: number): { times: number[]; fired: boolean } {
  const kept = [...times, now].filter((t) => now - t <= GESTURE_WINDOW_MS);
  if (kept.length >= GESTURE_CLICKS) return { times: [], fired: true };
  return { times: kept, fired: false };
}
