// The switch as the tray and the global key flip it ("aurvik-toggle"), and what every
// change of on/off after the first render shows: the power animation, and the cue when
// the change is the one a toggle asked for.

import { useEffect, useRef, useState } from 'react';
import { listen } from '../bridge';
import type { Equalizer } from '../eq/useEqualizer';
import { useRestartableTimer } from '../restartableTimer';
import { playCue } from '../shell/sounds';
import type { UiPrefs } from '../store/prefs';

export const POWER_ANIM_MS = 1000;

/** The power button's animation class: ' go-on' or ' go-off' for a while, else ''. */
export function usePowerCue(eq: Equalizer, prefs: UiPrefs): string {
  const [powerAnim, setPowerAnim] = useState('');
  const powerTimer = useRestartableTimer();
  /** The `on` value an "aurvik-toggle" asked for; the cue plays when the state reaches it. */
  const toggledTo = useRef<boolean | null>(null);
  const latest = useRef({ eq, prefs });
  latest.current = { eq, prefs };

  useEffect(
    () =>
      listen<unknown>('aurvik-toggle', () => {
        latest.current.eq.replaceState((s) => {
          // taken from the state being flipped, so two toggles before a render cancel out
          toggledTo.current = !s.on;
          return { ...s, on: !s.on };
        });
      }),
    [],
  );

  const on = eq.state.on;
  const firstOn = useRef(true);
  useEffect(() => {
    if (firstOn.current) {
      firstOn.current = false;
      return;
    }
    setPowerAnim(on ? ' go-on' : ' go-off');
    powerTimer.start(() => setPowerAnim(''), POWER_ANIM_MS);
    const wanted = toggledTo.current;
    toggledTo.current = null;
    if (wanted === on && latest.current.prefs.cue) playCue(on, latest.current.prefs.cueLoud);
  }, [on, powerTimer]);
  return powerAnim;
}
