// The end of the equalizer page: built-in presets ("For Rust") or the user's own
// ("Mine"), and the button and form that save the current curve as an own preset.

import { memo, useCallback, useMemo } from 'react';
import { ArrowDown, Save, Star } from 'lucide-react';
import { BUILT_IN_PRESETS } from '../eq/model';
import { tr, trPair } from '../i18n/lang';
import { Segmented } from '../primitives';
import type { OwnPreset } from '../store/ownPresets';
import { OwnPresetTiles } from './OwnPresetTiles';
import { presetIcon } from './presetIcons';
import { PresetNamer } from './PresetNamer';
import { PresetSwitcher, type SwitcherPreset } from './PresetSwitcher';

export type ShelfTab = 'rust' | 'mine';

/** The shelf opens on Mine when the stored curve is an own preset. */
export function initialShelfTab(preset: string): ShelfTab {
  return preset.startsWith('mine:') ? 'mine' : 'rust';
}

export interface PresetShelfProps {
  preset: string;
  gains: readonly number[];
  on: boolean;
  needsSetup: boolean;
  own: readonly OwnPreset[];
  tab: ShelfTab;
  onTab(tab: ShelfTab): void;
  formText: string | null;
  onFormText(text: string | null): void;
  onSave(): void;
  freshId: string | null;
  copiedId: string | null;
  onPickBuiltIn(id: string, gains: readonly number[], preamp: number | undefined): void;
  onPickOwn(preset: OwnPreset): void;
  onShare(preset: OwnPreset): void;
  onDelete(index: number): void;
}

/** The current curve shows only in the open save form: while it is closed, a drag leaves the shelf alone. */
function sameShelf(a: PresetShelfProps, b: PresetShelfProps): boolean {
  for (const k of Object.keys(b) as (keyof PresetShelfProps)[]) {
    if (k === 'gains' && b.formText === null) continue;
    if (a[k] !== b[k]) return false;
  }
  return Object.keys(a).length === Object.keys(b).length;
}

export const PresetShelf = memo(function PresetShelf(props: PresetShelfProps) {
  const { preset, gains, on, needsSetup, own, tab, onTab, formText, onFormText } = props;
  const dirty = preset === 'custom';
  // Made once: the page is built anew when the language changes, and the same list
  // lets the switcher skip the renders of a drag.
  const builtIns = useMemo<SwitcherPreset[]>(
    () =>
      BUILT_IN_PRESETS.map((p) => ({
        id: p.id,
        name: trPair(p.name),
        note: trPair(p.note),
        gains: p.gains,
        preamp: p.preamp,
        icon: presetIcon(p.id, 26),
      })),
    [],
  );
  const { onPickBuiltIn } = props;
  const pickBuiltIn = useCallback((p: SwitcherPreset) => onPickBuiltIn(p.id, p.gains, p.preamp), [onPickBuiltIn]);

  return (
    <section className="shelf">
      <div className="shelf-head">
        <Segmented<ShelfTab>
          className="seg-shelf"
          label={tr('Пресеты', 'Presets')}
          value={tab}
          onChange={onTab}
          items={[
            { v: 'rust', label: tr('Для Rust', 'For Rust'), icon: <span className="rust-mark" /> },
            { v: 'mine', label: tr('Мои', 'Mine'), icon: <Star />, badge: own.length > 0 ? own.length : undefined },
          ]}
        />
        {formText === null ? (
          <button
            type="button"
            className={`btn save-btn${dirty ? ' is-dirty' : ''}`}
            disabled={!on}
            title={
              dirty ? tr('Кривая изменена, её можно сохранить', 'The curve is changed, you can save it') : undefined
            }
            onClick={() => onFormText('')}
          >
            <span className="save-ic">
              <Save size={16} />
              <ArrowDown className="save-arrow" size={10} strokeWidth={3} />
            </span>
            {tr('Сохранить как мой', 'Save as mine')}
          </button>
        ) : (
          <PresetNamer
            gains={gains}
            text={formText}
            onText={(t) => onFormText(t)}
            onCancel={() => onFormText(null)}
            onSave={props.onSave}
          />
        )}
      </div>
      <div className="shelf-body">
        {tab === 'rust' ? (
          <PresetSwitcher presets={builtIns} current={preset} disabled={needsSetup} onPick={pickBuiltIn} />
        ) : (
          <OwnPresetTiles
            presets={own}
            current={preset}
            disabled={needsSetup}
            soundOff={!on}
            freshId={props.freshId}
            copiedId={props.copiedId}
            onPick={props.onPickOwn}
            onShare={props.onShare}
            onDelete={props.onDelete}
            onNew={() => onFormText('')}
          />
        )}
      </div>
    </section>
  );
}, sameShelf);
