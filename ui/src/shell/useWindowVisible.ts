// The interface sleeps while nobody can see it: 3 s after the window was hidden or
// minimized the page and the background are unmounted. A shorter hide changes nothing.

import { useEffect, useState } from 'react';
import { isInApp, listen, windowShown } from '../bridge';
import { createRestartableTimer } from '../restartableTimer';

export const SLEEP_DELAY_MS = 3000;

export interface SleepTimer {
  report(visible: boolean): void;
  dispose(): void;
}

/** `visible` reports wake at once; `hidden` ones fall asleep after the delay. */
export function createSleepTimer(onAwake: (awake: boolean) => void, delay = SLEEP_DELAY_MS): SleepTimer {
  const timer = createRestartableTimer();
  return {
    report(visible) {
      if (visible) {
        timer.cancel();
        onAwake(true);
      } else timer.start(() => onAwake(false), delay);
    },
    dispose: timer.cancel,
  };
}

export function useWindowVisible(): boolean {
  const [awake, setAwake] = useState(true);
  useEffect(() => {
    const sleep = createSleepTimer(setAwake);
    let alive = true;
    if (isInApp()) {
      const stop = listen<unknown>('aurvik-visible', (payload) => sleep.report(Boolean(payload)));
      windowShown().then(
        (shown) => {
          if (alive) sleep.report(shown);
        },
        () => {},
      );
      return () => {
        alive = false;
        stop();
        sleep.dispose();
      };
    }
    const onVisibility = () => sleep.report(document.visibilityState !== 'hidden');
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      document.removeEventListener('visibilitychange', onVisibility);
      sleep.dispose();
    };
  }, []);
  return awake;
}
