// The interface's one timer idiom: one timer per purpose, where starting it again
// replaces the pending run (a note shown again stays its full time from the second
// showing), and a component's timers end with it.

import { useEffect, useState } from 'react';

export interface RestartableTimer {
  /** Runs `fn` after `ms`, in place of any run still pending. */
  start(fn: () => void, ms: number): void;
  /** Drops the pending run, if any. */
  cancel(): void;
}

export function createRestartableTimer(): RestartableTimer {
  let pending: ReturnType<typeof setTimeout> | null = null;
  const cancel = () => {
    if (pending !== null) clearTimeout(pending);
    pending = null;
  };
  return {
    start(fn, ms) {
      cancel();
      pending = setTimeout(() => {
        pending = null;
        fn();
      }, ms);
    },
    cancel,
  };
}

/** A restartable timer that lives as long as the component: unmounting cancels it. */
export function useRestartableTimer(): RestartableTimer {
  const [timer] = useState(createRestartableTimer);
  useEffect(() => () => timer.cancel(), [timer]);
  return timer;
}
