// The page the interface opens on: the curve and its handles, volume and balance, the
// device, the tools and the preset shelf. The equalizer state belongs to the root
// component (the frame and the backend follow it); what only this page shows lives
// here, and what it must keep while another page is open lives in its memory.

import { Power } from 'lucide-react';
import { memo, useCallback, useRef, type Dispatch, type SetStateAction } from 'react';
import { engineNeedsSetup, engineUsable, type EngineState } from '../engine/engineState';
import { BAND_COUNT } from '../eq/model';
import { eqSubtitle, eqTitle } from '../eq/pageText';
import type { Equalizer } from '../eq/useEqualizer';
import { tr } from '../i18n/lang';
import { SwapText } from '../primitives';
import { displayName } from '../shell/displayText';
import { PresetShelf, type ShelfTab } from '../shelf/PresetShelf';
import { saveOwnPreset, type OwnPreset } from '../store/ownPresets';
import { encodeShareCode } from '../store/shareCode';
import { copyText } from './ConsoleTip';
import { EqPlot } from './EqPlot';
import { EqTools } from './EqTools';
import { LevelStrip } from './LevelStrip';
import { useShelfMemory, type EqPageMemory } from './pageMemory';
import { useEasterEgg } from './useEasterEgg';

export interface EqualizerPageProps {
  eq: Equalizer;
  own: readonly OwnPreset[];
  onOwn: Dispatch<SetStateAction<OwnPreset[]>>;
  memory: EqPageMemory;
  engine: EngineState | null;
  preview: boolean;
  motion: boolean;
  busy: boolean;
  failure: string | null;
  onConnect(): void;
  onOpenPhones(): void;
}

export const EqualizerPage = memo(function EqualizerPage(p: EqualizerPageProps) {
  const { eq, own, engine, memory, onOwn } = p;
  const shelf = useShelfMemory(memory);
  const wave = useEasterEgg(memory, eq, p.motion);
  const { replaceState, pushUndo, setGains, pickPreset } = eq;
  const s = eq.state;
  const usable = engineUsable(engine);
  const needsSetup = engineNeedsSetup(engine);
  const lit = s.on && usable;
  const preampWarning = s.preamp !== undefined && !s.strict;
  const device = engine?.kind === 'ready' ? (engine.devices[0] ?? null) : null;

  // steady handlers, so the parts that do not show the curve skip a drag's renders
  const onVolume = useCallback((volume: number) => replaceState((st) => ({ ...st, volume })), [replaceState]);
  const onBalance = useCallback((balance: number) => replaceState((st) => ({ ...st, balance })), [replaceState]);
  const onFixCrackle = useCallback(() => replaceState((st) => ({ ...st, strict: true })), [replaceState]);
  const onReset = useCallback(() => {
    pushUndo();
    setGains(Array<number>(BAND_COUNT).fill(0));
  }, [pushUndo, setGains]);
  const onTab = useCallback((tab: ShelfTab) => memory.setShelf({ tab }), [memory]);
  const onFormText = useCallback((formText: string | null) => memory.setShelf({ formText }), [memory]);
  // the save reads the state of the moment, so its handler stays the same across a drag
  const latest = useRef({ state: s, own });
  latest.current = { state: s, own };
  const onSave = useCallback(() => {
    const r = saveOwnPreset(memory.shelf().formText ?? '', latest.current.state, latest.current.own);
    onOwn(r.list);
    replaceState(r.state);
    memory.setShelf({ tab: 'mine', formText: null });
    memory.showFresh(r.preset.id);
  }, [memory, onOwn, replaceState]);
  const onShare = useCallback(
    (o: OwnPreset) => {
      void copyText(encodeShareCode(o.name, o.gains)).then((ok) => {
        if (ok) memory.showCopied(o.id);
      });
    },
    [memory],
  );
  const onPickOwn = useCallback((o: OwnPreset) => pickPreset(`mine:${o.id}`, o.gains), [pickPreset]);
  const onDelete = useCallback((i: number) => onOwn((list) => list.filter((_, j) => j !== i)), [onOwn]);

  return (
    <div className="page eq-page">
      <div className="head">
        <div className="head-text">
          <SwapText text={displayName(eqTitle(s, own))} letters={false} />
          <SwapText as="p" className="swap-sub" text={eqSubtitle(s, own)} letters={false} />
        </div>
        <button
          type="button"
          role="switch"
          aria-checked={s.on}
          className={`big-power${s.on ? ' is-on' : ''}`}
          disabled={!usable}
          aria-label={s.on ? tr('Выключить Aurvik', 'Turn Aurvik off') : tr('Включить Aurvik', 'Turn Aurvik on')}
          onClick={() => replaceState((st) => ({ ...st, on: !st.on }))}
        >
          <span className="big-power-ring">
            <Power size={18} strokeWidth={2.2} />
          </span>
          <span>{s.on ? tr('Aurvik включён', 'Aurvik is on') : tr('Включить Aurvik', 'Turn Aurvik on')}</span>
        </button>
      </div>
      <EqPlot
        gains={s.gains}
        drawn={wave ?? s.gains}
        direct={eq.direct}
        motion={p.motion}
        lit={lit}
        needsSetup={needsSetup}
        missing={engine?.kind === 'missing'}
        busy={p.busy}
        failure={p.failure}
        onConnect={p.onConnect}
        pushUndo={eq.pushUndo}
        setBandGain={eq.setBandGain}
      />
      <div className="strip-row">
        <LevelStrip
          volume={s.volume}
          balance={s.balance}
          on={s.on}
          preampWarning={preampWarning}
          device={device}
          preview={p.preview}
          onVolume={onVolume}
          onBalance={onBalance}
          onFixCrackle={onFixCrackle}
          onOpenDevice={p.onOpenPhones}
        />
        <EqTools canUndo={eq.canUndo} flat={s.gains.every((g) => g === 0)} onUndo={eq.undo} onReset={onReset} />
      </div>
      <PresetShelf
        preset={s.preset}
        gains={s.gains}
        on={s.on}
        needsSetup={needsSetup}
        own={own}
        tab={shelf.tab}
        onTab={onTab}
        formText={shelf.formText}
        onFormText={onFormText}
        onSave={onSave}
        freshId={shelf.freshId}
        copiedId={shelf.copiedId}
        onPickBuiltIn={pickPreset}
        onPickOwn={onPickOwn}
        onShare={onShare}
        onDelete={onDelete}
      />
    </div>
  );
});
