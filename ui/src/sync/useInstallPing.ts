// The install ping: sent once per start, with the language the page starts in.

import { useEffect } from 'react';
import { invoke, isInApp } from '../bridge';
import { getLanguage } from '../i18n/lang';

export function useInstallPing(): void {
  useEffect(() => {
    if (isInApp()) invoke('install_ping', { lang: getLanguage() }).catch(() => {});
  }, []);
}
