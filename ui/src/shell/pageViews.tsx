// What each of the four pages draws, one entry per page key: the root hands every
// page the same view of its state and calls the entry of the page that is open
// (called, not mounted, so no component stands between the frame and the page).

import type { Dispatch, ReactElement, SetStateAction } from 'react';
import { openExternal } from '../bridge';
import { DiagList } from '../diag/DiagList';
import type { Diagnostics } from '../diag/useDiagnostics';
import { removeEngine, type EngineState } from '../engine/engineState';
import { defaultEqState } from '../eq/model';
import { eqTitle } from '../eq/pageText';
import type { Equalizer } from '../eq/useEqualizer';
import { EqualizerPage } from '../eqpage/EqualizerPage';
import type { EqPageMemory } from '../eqpage/pageMemory';
import { HeadphonesPage } from '../headphones/HeadphonesPage';
import type { Lang } from '../i18n/lang';
import { PromoPage } from '../promo/PromoPage';
import { SettingsPage } from '../settings/SettingsPage';
import { importShareCode, type OwnPreset } from '../store/ownPresets';
import type { UiPrefs } from '../store/prefs';
import { encodeShareCode } from '../store/shareCode';
import type { PageKey } from './pages';

/** The root's state and actions the pages draw from. */
export interface RootView {
  eq: Equalizer;
  own: OwnPreset[];
  setOwn: Dispatch<SetStateAction<OwnPreset[]>>;
  pageMemory: EqPageMemory;
  engine: EngineState | null;
  refreshEngine(): Promise<void>;
  /** A browser outside the program: no backend to ask or drive. */
  preview: boolean;
  prefs: UiPrefs;
  updatePrefs(patch: Partial<UiPrefs>): void;
  prefsError: string;
  lang: Lang;
  changeLanguage(lang: Lang): void;
  busy: boolean;
  failure: string | null;
  onConnect(): void;
  pickDevicesByHand(): Promise<void>;
  openPhones(): void;
  setPage(page: PageKey): void;
  eggToast: boolean;
  diag: Diagnostics;
  applyFix(fix: string): Promise<void>;
}

export const PAGE_VIEWS: Readonly<Record<PageKey, (r: RootView) => ReactElement>> = {
  eq: (r) => (
    <EqualizerPage
      eq={r.eq}
      own={r.own}
      onOwn={r.setOwn}
      memory={r.pageMemory}
      engine={r.engine}
      preview={r.preview}
      motion={r.prefs.motion}
      busy={r.busy}
      failure={r.failure}
      onConnect={r.onConnect}
      onOpenPhones={r.openPhones}
    />
  ),
  phones: (r) => (
    <HeadphonesPage
      engine={r.engine}
      busy={r.busy}
      failure={r.failure}
      onConnect={r.onConnect}
      onPick={() => void r.pickDevicesByHand()}
      on={r.eq.state.on}
      onOn={(on) => r.eq.replaceState((s) => ({ ...s, on }))}
      sphereColor={r.eggToast ? 'music' : 'white'}
      hotkey={r.prefs.hotkey}
      onHotkey={(hotkey) => r.updatePrefs({ hotkey })}
      keyError={r.prefsError}
    />
  ),
  pl: () => <PromoPage open={openExternal} />,
  settings: (r) => (
    <SettingsPage
      engine={r.preview ? { kind: 'web' } : r.engine}
      prefs={r.prefs}
      onPrefs={r.updatePrefs}
      lang={r.lang}
      onLang={r.changeLanguage}
      prefsError={r.prefsError}
      onReset={() => {
        r.eq.pushUndo();
        r.eq.replaceState(defaultEqState());
      }}
      onRemoveEngine={async () => {
        await removeEngine();
        await r.refreshEngine();
      }}
      shareText={encodeShareCode(eqTitle(r.eq.state, r.own), r.eq.state.gains)}
      onImport={(text) =>
        importShareCode(text, {
          presets: r.own,
          setPresets: r.setOwn,
          pickPreset: r.eq.pickPreset,
          showImported: () => {
            r.pageMemory.setShelf({ tab: 'mine' });
            r.setPage('eq');
          },
        })
      }
      onOpen={openExternal}
      diagList={
        <DiagList report={r.diag.report} busy={r.diag.busy} onRun={() => r.diag.run(true)} onFix={r.applyFix} />
      }
    />
  ),
};
