// The root component: it owns every piece of shared interface state and draws the
// frame (background, splash, top bar, rail, notes) around the current page. The hooks
// of sync/ keep the storage and the backend in step with that state (their order is
// the order of the start-up commands); the table of shell/pageViews draws the page
// that is open. What only a page shows lives in that page; the frame's parts draw
// again only when what they show changes (see frameRegion).

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { errorText, isInApp, openExternal } from './bridge';
import { applyConfig } from './engine/applyConfig';
import { createApplyFix } from './diag/applyFix';
import { DiagBanner } from './diag/DiagBanner';
import { useDiagnostics } from './diag/useDiagnostics';
import { engineUsable, installEngine, openDevicePicker, removeEngine } from './engine/engineState';
import { BUILT_IN_PRESETS } from './eq/model';
import { useEqualizer } from './eq/useEqualizer';
import { createEqPageMemory } from './eqpage/pageMemory';
import { getLanguage, saveLanguage, setLanguage, tr, trPair, type Lang } from './i18n/lang';
import { Onboarding } from './headphones/Onboarding';
import { SupportDialog } from './settings/SupportDialog';
import { UpdateBanner } from './settings/UpdateBanner';
import { builtInKind, builtInMood } from './background/moods';
import { CalmBackground } from './background/CalmBackground';
import { MOODS } from './background/palette';
import { BootSplash } from './shell/BootSplash';
import { EffectBoundary } from './shell/EffectBoundary';
import { GuardNote } from './shell/GuardNote';
import { isTextTarget, isUndoKey } from './shell/keyPress';
import { GESTURE_TOAST_MS, logoClick } from './shell/logoGesture';
import { OverlayHost } from './shell/overlayHost';
import { PAGE_VIEWS } from './shell/pageViews';
import type { PageKey } from './shell/pages';
import { Rail } from './shell/Rail';
import { frameRegion } from './shell/frameRegion';
import { TopBar } from './shell/TopBar';
import { useRestartableTimer } from './restartableTimer';
import { useWindowVisible } from './shell/useWindowVisible';
import { initialShelfTab } from './shelf/PresetShelf';
import { loadEqState } from './store/eqStorage';
import { loadOwnPresets, type OwnPreset } from './store/ownPresets';
import { loadPrefs, type UiPrefs } from './store/prefs';
import { isOnboarded } from './store/storage';
import { useAppVersion } from './sync/useAppVersion';
import { useBackupSync } from './sync/useBackupSync';
import { useEngineStatus } from './sync/useEngineStatus';
import { useEqStateSync } from './sync/useEqStateSync';
import { useInstallPing } from './sync/useInstallPing';
import { useOwnPresetsSync } from './sync/useOwnPresetsSync';
import { usePowerCue } from './sync/usePowerCue';
import { usePrefsSync } from './sync/usePrefsSync';
import { useRepairNote } from './sync/useRepairNote';
import { useStatsSync } from './sync/useStatsSync';
import { useTraySync } from './sync/useTraySync';

export const RESHOWN_MS = 900;

const Background = frameRegion(CalmBackground);
const Splash = frameRegion(BootSplash);
const Updates = frameRegion(UpdateBanner);
const Findings = frameRegion(DiagBanner);
const Bar = frameRegion(TopBar);
const Repair = frameRegion(GuardNote);
const Navigation = frameRegion(Rail);

export function App() {
  const preview = !isInApp();
  const [own, setOwn] = useState<OwnPreset[]>(loadOwnPresets);
  const eq = useEqualizer(loadEqState, own);
  const [prefs, setPrefs] = useState<UiPrefs>(loadPrefs);
  const [lang, setLang] = useState<Lang>(getLanguage);
  const [splash, setSplash] = useState(true);
  const [supportOpen, setSupportOpen] = useState(false);
  const [eggToast, setEggToast] = useState(false);
  const [onboarding, setOnboarding] = useState(() => !isOnboarded());
  const [page, setPage] = useState<PageKey>('eq');
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const [reshown, setReshown] = useState(false);
  const [host, setHost] = useState<HTMLElement | null>(null);

  // what the equalizer page keeps while another page is open
  const [pageMemory] = useState(() => createEqPageMemory(initialShelfTab(eq.state.preset)));
  useEffect(() => () => pageMemory.dispose(), [pageMemory]);

  const latest = useRef({ prefs, eq, lang });
  latest.current = { prefs, eq, lang };

  const eggTimer = useRestartableTimer();
  const reshownTimer = useRestartableTimer();

  const awake = useWindowVisible();

  // the engine's status: asked first of all the start-up commands
  const { engine, refreshEngine } = useEngineStatus();

  // After a set-up the engine starts from whatever text it found, so the page sends
  // the curve it shows once more: what the page shows is what the engine plays.
  const resendCurve = useCallback(() => applyConfig(latest.current.eq.state), []);

  const applyFix = useMemo(
    () =>
      createApplyFix({
        installEngine,
        removeEngine,
        refreshEngine,
        resendCurve,
        current: () => ({ eq: latest.current.eq.state, prefs: latest.current.prefs, lang: latest.current.lang }),
      }),
    [refreshEngine, resendCurve],
  );
  // diagnostics: a run once the splash has left while the window is awake
  const diag = useDiagnostics(awake && !splash, prefs.stats, applyFix);

  const version = useAppVersion();

  // the support dialog's key
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.code === 'KeyD' && e.ctrlKey && e.shiftKey) {
        e.preventDefault();
        setSupportOpen((o) => !o);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  // The start-up commands go out in the order of these hooks: the install ping, the
  // equalizer state, the preferences, the tray, the statistics switch.
  useInstallPing();
  useEqStateSync(eq.state);
  useOwnPresetsSync(own);
  useBackupSync(eq.state, own, prefs, lang);
  const prefsError = usePrefsSync(prefs, lang, setPrefs);
  const { repair, closeRepair } = useRepairNote(refreshEngine);
  useTraySync(eq.state.on, lang);

  // undo anywhere (the arrow-key sequence is the equalizer page's own)
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (isTextTarget(e.target) || !isUndoKey(e)) return;
      e.preventDefault();
      latest.current.eq.undo();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  useStatsSync(prefs.stats);
  // after the tray's: a toggle's tray_state goes out before its cue
  const powerAnim = usePowerCue(eq, prefs);

  // back from sleep: no entrance replays for 900 ms
  const wasAwake = useRef(true);
  useEffect(() => {
    if (awake && !wasAwake.current) setReshown(true);
    wasAwake.current = awake;
  }, [awake]);
  // Timed from the commit that puts the mark on: the waking render draws the whole
  // page again and can take tens of milliseconds, which would come off the 900.
  useEffect(() => {
    if (reshown) reshownTimer.start(() => setReshown(false), RESHOWN_MS);
  }, [reshown, reshownTimer]);

  const runDiag = diag.run;
  const connectEngine = useCallback(async () => {
    setBusy(true);
    setFailure(null);
    try {
      await installEngine();
      await refreshEngine();
      resendCurve();
      // The set-up has just answered the findings about the module; without a new
      // report the banner would go on offering a set-up that is already done, as
      // the background checks may not run again for hours.
      runDiag(true);
    } catch (e) {
      setFailure(errorText(e));
    } finally {
      setBusy(false);
    }
  }, [refreshEngine, resendCurve, runDiag]);

  const pickDevicesByHand = useCallback(async () => {
    try {
      await openDevicePicker();
      await refreshEngine();
    } catch {
      // the picker closed without a change, or could not start: nothing to tell
    }
  }, [refreshEngine]);

  const onConnect = useCallback(() => void connectEngine(), [connectEngine]);
  const openPhones = useCallback(() => setPage('phones'), []);
  const splashDone = useCallback(() => setSplash(false), []);
  const rerunDiag = useCallback(() => runDiag(true), [runDiag]);

  const logoTimes = useRef<number[]>([]);
  const onLogoClick = useCallback(() => {
    const r = logoClick(logoTimes.current, performance.now());
    logoTimes.current = r.times;
    if (!r.fired) return;
    setPage('phones');
    setEggToast(true);
    eggTimer.start(() => setEggToast(false), GESTURE_TOAST_MS);
  }, [eggTimer]);

  /** Merges the given members into the preferences. */
  const updatePrefs = (patch: Partial<UiPrefs>) => setPrefs((p) => ({ ...p, ...patch }));

  const changeLanguage = (l: Lang) => {
    setLanguage(l);
    saveLanguage(l);
    setLang(l);
  };

  const usable = engineUsable(engine);
  const lit = eq.state.on && usable;
  const { replaceState } = eq;
  const flipOn = useCallback(() => replaceState((s) => ({ ...s, on: !s.on })), [replaceState]);

  const content = PAGE_VIEWS[page]({
    eq,
    own,
    setOwn,
    pageMemory,
    engine,
    refreshEngine,
    preview,
    prefs,
    updatePrefs,
    prefsError,
    lang,
    changeLanguage,
    busy,
    failure,
    onConnect,
    pickDevicesByHand,
    openPhones,
    setPage,
    eggToast,
    diag,
    applyFix,
  });

  const cls = `app${prefs.motion ? '' : ' no-motion'}${reshown ? ' is-reshown' : ''}${awake ? '' : ' is-asleep'}`;
  return (
    <OverlayHost.Provider value={host}>
      <div
        ref={setHost}
        className={cls}
        data-version={version}
        data-support={supportOpen && !splash ? 'open' : undefined}
        data-onboarding={onboarding && !splash && awake ? 'due' : undefined}
        data-prefs-error={prefsError || undefined}
      >
        {awake && (
          <EffectBoundary>
            <Background
              lang={lang}
              light={lit ? builtInMood(eq.state.preset) : MOODS.flat}
              dim={!lit}
              pulse={eq.pulse}
              motion={prefs.motion}
              gains={lit ? eq.state.gains : null}
              volume={eq.state.volume}
              balance={eq.state.balance}
              kind={builtInKind(eq.state.preset)}
            />
          </EffectBoundary>
        )}
        {onboarding && !splash && awake && (
          <Onboarding
            ready={usable}
            busy={busy}
            failure={failure}
            onConnect={onConnect}
            presets={BUILT_IN_PRESETS.map((b) => ({
              id: b.id,
              name: trPair(b.name),
              note: trPair(b.note),
              gains: b.gains,
            }))}
            preset={eq.state.preset}
            onPick={(id) => {
              const b = BUILT_IN_PRESETS.find((x) => x.id === id);
              if (b) eq.pickPreset(b.id, b.gains, b.preamp);
            }}
            hotkey={prefs.hotkey}
            onHotkey={(hotkey) => updatePrefs({ hotkey })}
            keyError={prefsError}
            onClose={() => setOnboarding(false)}
          />
        )}
        {splash && <Splash lang={lang} onDone={splashDone} />}
        {!splash && <Updates lang={lang} onOpen={openExternal} />}
        {eggToast && (
          <div className="egg-toast" role="status">
            {tr('Ты нашёл пасхалку', 'You found an easter egg')}
          </div>
        )}
        {supportOpen && !splash && (
          <SupportDialog
            version={version}
            eq={eq.state}
            engine={engine}
            prefs={prefs}
            report={diag.report}
            onClose={() => setSupportOpen(false)}
          />
        )}
        {!splash && diag.report && (
          <Findings lang={lang} findings={diag.report.findings} onFix={applyFix} onFixed={rerunDiag} />
        )}
        <Bar lang={lang} page={page} onLogoClick={onLogoClick} />
        {repair && <Repair lang={lang} note={repair} onClose={closeRepair} />}
        <Navigation
          lang={lang}
          page={page}
          onPage={setPage}
          on={eq.state.on}
          powerUsable={usable}
          powerAnim={powerAnim}
          onPower={flipOn}
        />
        {awake && (
          <main key={`${page}:${lang}`} className="main">
            {content}
          </main>
        )}
      </div>
    </OverlayHost.Provider>
  );
}
