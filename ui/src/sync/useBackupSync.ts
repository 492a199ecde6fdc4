// The backup, 3 s after the last change of anything it mirrors: the equalizer state,
// the own presets, the preferences and the language.

import { useEffect } from 'react';
import type { EqState } from '../eq/model';
import type { Lang } from '../i18n/lang';
import { scheduleBackup } from '../store/backup';
import type { OwnPreset } from '../store/ownPresets';
import type { UiPrefs } from '../store/prefs';

export function useBackupSync(state: EqState, own: readonly OwnPreset[], prefs: UiPrefs, lang: Lang): void {
  useEffect(() => scheduleBackup(state), [state, own, prefs, lang]);
}
