// The user's own presets as tiles, with share and delete, and the new-preset tile.

import { Check, Plus, Share2, Trash2 } from 'lucide-react';
import type { CSSProperties } from 'react';
import { tr } from '../i18n/lang';
import { displayName } from '../shell/displayText';
import type { OwnPreset } from '../store/ownPresets';
import { MiniCurve } from './MiniCurve';

export interface OwnPresetTilesProps {
  presets: readonly OwnPreset[];
  current: string;
  disabled: boolean;
  soundOff: boolean;
  freshId: string | null;
  copiedId: string | null;
  onPick(preset: OwnPreset): void;
  onShare(preset: OwnPreset): void;
  onDelete(index: number): void;
  onNew(): void;
}

/** Stable keys even when stored presets share an id. */
export function tileKeys(presets: readonly OwnPreset[]): string[] {
  const seen = new Map<string, number>();
  return presets.map((p) => {
    const n = seen.get(p.id) ?? 0;
    seen.set(p.id, n + 1);
    return n === 0 ? `id:${p.id}` : `id:${p.id}#${n}`;
  });
}

export function OwnPresetTiles(props: OwnPresetTilesProps) {
  const { presets, current, disabled, soundOff, freshId, copiedId, onPick, onShare, onDelete, onNew } = props;
  const keys = tileKeys(presets);
  return (
    <div className="tiles">
      {presets.map((p, i) => {
        const on = current === `mine:${p.id}`;
        const name = displayName(p.name);
        const copied = copiedId !== null && copiedId === p.id;
        const style = { animationDelay: `${i * 40}ms`, '--hue': p.hue } as CSSProperties;
        return (
          <div
            key={keys[i]}
            className={`card tile${on ? ' is-on' : ''}${freshId === p.id ? ' is-fresh' : ''}`}
            style={style}
          >
            <button
              type="button"
              className="tile-hit"
              aria-pressed={on}
              aria-label={name}
              title={name}
              disabled={disabled}
              onClick={() => onPick(p)}
            />
            {on && (
              <span className="badge" aria-hidden="true">
                <Check size={15} strokeWidth={2.6} />
              </span>
            )}
            <MiniCurve gains={p.gains} />
            {/* The hit button lies over the whole tile, so it carries the name as tooltip. */}
            <span className="tile-name">{name}</span>
            <span className="tile-tools">
              <button
                type="button"
                className="tile-tool"
                title={tr('Скопировать код, чтобы поделиться', 'Copy the code to share')}
                aria-label={`${tr('Поделиться', 'Share')} ${name}`}
                onClick={() => onShare(p)}
              >
                {copied ? <Check size={15} /> : <Share2 size={15} />}
              </button>
              <button
                type="button"
                className="tile-tool"
                aria-label={`${tr('Удалить', 'Delete')} ${name}`}
                title={tr('Удалить', 'Delete')}
                onClick={() => onDelete(i)}
              >
                <Trash2 size={15} />
              </button>
            </span>
          </div>
        );
      })}
      <button
        type="button"
        className="tile tile-add"
        style={{ animationDelay: `${presets.length * 40}ms` }}
        disabled={soundOff}
        onClick={onNew}
      >
        <Plus size={20} />
        <span>{tr('Новый пресет', 'New preset')}</span>
      </button>
      {copiedId !== null && (
        <div className="tiles-toast" role="status">
          <Check size={14} /> {tr('Код скопирован', 'Code copied')}
        </div>
      )}
    </div>
  );
}
