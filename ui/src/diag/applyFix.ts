// Carrying out a finding's fix. The promise settles when the fix is done, and rejects
// when it failed, so that only a fix that worked is reported as fixed.

import { invoke, isInApp } from '../bridge';
import { buildEngineConfig } from '../engine/engineConfig';
import type { EqState } from '../eq/model';
import type { Lang } from '../i18n/lang';
import type { UiPrefs } from '../store/prefs';

export interface FixDeps {
  installEngine(): Promise<unknown>;
  removeEngine(): Promise<unknown>;
  refreshEngine(): Promise<unknown>;
  /** Sends the current curve to the engine once (a set-up leaves it an old text). */
  resendCurve(): void;
  /** The state, preferences and language at the moment of the fix. */
  current(): { eq: EqState; prefs: UiPrefs; lang: Lang };
  inApp?(): boolean;
  invoke?(cmd: string, args: object): Promise<unknown>;
}

export function createApplyFix(deps: FixDeps): (fix: string) => Promise<void> {
  const inApp = deps.inApp ?? isInApp;
  const send = deps.invoke ?? invoke;
  return async (fix: string) => {
    if (fix === 'setup') {
      await deps.installEngine();
      await deps.refreshEngine();
      deps.resendCurve();
      return;
    }
    if (fix === 'remove') {
      await deps.removeEngine();
      await deps.refreshEngine();
      return;
    }
    if (!inApp()) return;
    const { eq, prefs, lang } = deps.current();
    if (fix === 'reapply') {
      // awaited: the curve counts as back only when the engine took it
      await send('sound_apply', { config: buildEngineConfig(eq) });
      return;
    }
    // the start-with-system entry is switched off and, when wanted, registered again
    // for the program that runs now
    const args = { tray: prefs.tray, hotkey: prefs.hotkey, lang };
    await send('set_app_prefs', { autostart: false, ...args });
    await send('set_app_prefs', { autostart: prefs.autostart, ...args });
  };
}
