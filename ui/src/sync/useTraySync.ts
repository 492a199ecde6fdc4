// The tray's switch and language follow the page's.

import { useEffect } from 'react';
import { invoke, isInApp } from '../bridge';
import type { Lang } from '../i18n/lang';

export function useTraySync(on: boolean, lang: Lang): void {
  useEffect(() => {
    if (isInApp()) invoke('tray_state', { on, en: lang === 'en' }).catch(() => {});
  }, [on, lang]);
}
