// The page the interface opens on: the curve and its handles, volume and balance, the
// device, the tools and the preset shelf. Every piece of its state lives in the root
// component, so leaving the page and coming back keeps it.

import { Power } from 'lucide-react';
import { engineNeedsSetup, engineUsable, type EngineState } from '../engine/engineState';
import { BAND_COUNT } from '../eq/model';
import { eqSubtitle, eqTitle } from '../eq/pageText';
import type { Equalizer } from '../eq/useEqualizer';
import { tr } from '../i18n/lang';
import { SwapText } from '../primitives';
import { displayName } from '../shell/displayText';
import { PresetShelf, type ShelfTab } from '../shelf/PresetShelf';
import type { OwnPreset } from '../store/ownPresets';
import { EqPlot } from './EqPlot';
import { EqTools } from './EqTools';
import { LevelStrip } from './LevelStrip';

export interface ShelfModel {
  tab: ShelfTab;
  onTab(tab: ShelfTab): void;
  formText: string | null;
  onFormText(text: string | null): void;
  onSave(): void;
  freshId: string | null;
  copiedId: string | null;
  onShare(preset: OwnPreset): void;
  onDelete(index: number): void;
}

export interface EqualizerPageProps {
  eq: Equalizer;
  own: readonly OwnPreset[];
  engine: EngineState | null;
  preview: boolean;
  motion: boolean;
  drawn: readonly number[];
  busy: boolean;
  failure: string | null;
  onConnect(): void;
  hovered: number | null;
  grabbed: number | null;
  onHover(band: number | null): void;
  onGrab(band: number | null): void;
  shelf: ShelfModel;
  onOpenPhones(): void;
}

export function EqualizerPage(p: EqualizerPageProps) {
  const { eq, own, engine } = p;
  const s = eq.state;
  const usable = engineUsable(engine);
  const needsSetup = engineNeedsSetup(engine);
  const lit = s.on && usable;
  const preampWarning = s.preamp !== undefined && !s.strict;
  const device = engine?.kind === 'ready' ? (engine.devices[0] ?? null) : null;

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
          onClick={() => eq.replaceState((st) => ({ ...st, on: !st.on }))}
        >
          <span className="big-power-ring">
            <Power size={18} strokeWidth={2.2} />
          </span>
          <span>{s.on ? tr('Aurvik включён', 'Aurvik is on') : tr('Включить Aurvik', 'Turn Aurvik on')}</span>
        </button>
      </div>
      <EqPlot
        gains={s.gains}
        drawn={p.drawn}
        direct={eq.direct}
        motion={p.motion}
        lit={lit}
        needsSetup={needsSetup}
        missing={engine?.kind === 'missing'}
        busy={p.busy}
        failure={p.failure}
        onConnect={p.onConnect}
        hovered={p.hovered}
        grabbed={p.grabbed}
        onHover={p.onHover}
        onGrab={p.onGrab}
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
          onVolume={(volume) => eq.replaceState((st) => ({ ...st, volume }))}
          onBalance={(balance) => eq.replaceState((st) => ({ ...st, balance }))}
          onFixCrackle={() => eq.replaceState((st) => ({ ...st, strict: true }))}
          onOpenDevice={p.onOpenPhones}
        />
        <EqTools
          canUndo={eq.canUndo}
          flat={s.gains.every((g) => g === 0)}
          onUndo={eq.undo}
          onReset={() => {
            eq.pushUndo();
            eq.setGains(Array<number>(BAND_COUNT).fill(0));
          }}
        />
      </div>
      <PresetShelf
        preset={s.preset}
        gains={s.gains}
        on={s.on}
        needsSetup={needsSetup}
        own={own}
        tab={p.shelf.tab}
        onTab={p.shelf.onTab}
        formText={p.shelf.formText}
        onFormText={p.shelf.onFormText}
        onSave={p.shelf.onSave}
        freshId={p.shelf.freshId}
        copiedId={p.shelf.copiedId}
        onPickBuiltIn={(id, gains, preamp) => eq.pickPreset(id, gains, preamp)}
        onPickOwn={(o) => eq.pickPreset(`mine:${o.id}`, o.gains)}
        onShare={p.shelf.onShare}
        onDelete={p.shelf.onDelete}
      />
    </div>
  );
}
