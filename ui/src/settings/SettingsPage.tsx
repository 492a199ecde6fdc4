// The Settings page: the application's preferences, the share-code row, the reset,
// the diagnostics section and the engine row, each group in a file of its own. The
// groups keep only transient state (copied flag, import text, open questions, detach
// status); a rebuild of the page drops it.

import type { ReactNode } from 'react';
import type { EngineState } from '../engine/engineState';
import { tr, type Lang } from '../i18n/lang';
import type { UiPrefs } from '../store/prefs';
import { AppGroup } from './AppGroup';
import { CheckGroup } from './CheckGroup';
import { EngineGroup } from './EngineGroup';
import { ENGINE_SOURCE_URL } from './links';
import { ResetGroup } from './ResetGroup';
import { ShareGroup } from './ShareGroup';

export interface SettingsPageProps {
  engine: EngineState | null;
  prefs: UiPrefs;
  onPrefs(patch: Partial<UiPrefs>): void;
  lang: Lang;
  onLang(lang: Lang): void;
  prefsError: string;
  onReset(): void;
  onRemoveEngine(): Promise<unknown>;
  shareText: string;
  /** Null on success, else the error text to show. */
  onImport(text: string): string | null;
  onOpen(url: string): void;
  diagList: ReactNode;
}

export function SettingsPage(p: SettingsPageProps) {
  return (
    <div className="page settings-page">
      <div className="head">
        <div className="head-text">
          <h1>{tr('Настройки', 'Settings')}</h1>
        </div>
      </div>

      <AppGroup prefs={p.prefs} onPrefs={p.onPrefs} lang={p.lang} onLang={p.onLang} prefsError={p.prefsError} />
      <ShareGroup shareText={p.shareText} onImport={p.onImport} />
      <ResetGroup onReset={p.onReset} />
      <CheckGroup prefs={p.prefs} onPrefs={p.onPrefs} diagList={p.diagList} />
      <EngineGroup engine={p.engine} onRemoveEngine={p.onRemoveEngine} />

      <p className="legal">
        {tr(
          'При первом запуске Aurvik один раз сообщает нашему серверу, что он установлен: случайный номер установки, версия и язык. Сообщение зашифровано, ничего о вас и вашем ПК в нём нет.',
          'On its first start Aurvik tells our server once that it was installed: a random install number, the version and the language. The message is encrypted and holds nothing about you or your PC.',
        )}
      </p>
      <p className="legal">
        {tr('Звуковой движок', 'Sound engine')}: Equalizer APO, GPL-2.0.{' '}
        <a
          href={ENGINE_SOURCE_URL}
          className="legal-link"
          onClick={(e) => {
            e.preventDefault();
            p.onOpen(ENGINE_SOURCE_URL);
          }}
        >
          {tr('исходный код', 'source code')}
        </a>
      </p>
    </div>
  );
}
