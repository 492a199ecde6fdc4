// The preferences and the language, on every change: stored first, then handed to the
// backend. A key the backend refuses never becomes the current one: the key in force
// comes back and the refusal stays on show (the call that puts the old key back does
// not clear it).

import { useEffect, useRef, useState, type Dispatch, type SetStateAction } from 'react';
import { errorText, invoke, isInApp } from '../bridge';
import type { Lang } from '../i18n/lang';
import { savePrefs, type UiPrefs } from '../store/prefs';

/** The backend's refusal of the last change, or '' when it took it. */
export function usePrefsSync(prefs: UiPrefs, lang: Lang, setPrefs: Dispatch<SetStateAction<UiPrefs>>): string {
  const [prefsError, setPrefsError] = useState('');
  const latestHotkey = useRef(prefs.hotkey);
  latestHotkey.current = prefs.hotkey;
  const hotkeyInForce = useRef(prefs.hotkey);
  const keepPrefsError = useRef(false);
  useEffect(() => {
    savePrefs(prefs);
    if (!isInApp()) return;
    const hotkey = prefs.hotkey;
    const restoring = keepPrefsError.current;
    keepPrefsError.current = false;
    invoke('set_app_prefs', { autostart: prefs.autostart, tray: prefs.tray, hotkey, lang }).then(
      () => {
        hotkeyInForce.current = hotkey;
        if (!restoring) setPrefsError('');
      },
      (e: unknown) => {
        setPrefsError(errorText(e));
        const inForce = hotkeyInForce.current;
        // a key changed again since this call is the user's newer choice: left alone
        if (hotkey === inForce || latestHotkey.current !== hotkey) return;
        keepPrefsError.current = true;
        setPrefs((p) => ({ ...p, hotkey: inForce }));
      },
    );
  }, [prefs, lang, setPrefs]);
  return prefsError;
}
