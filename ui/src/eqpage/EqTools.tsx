// Undo, reset and the game-console tip, beside the level strip.

import { memo } from 'react';
import { RotateCcw, Undo2 } from 'lucide-react';
import { tr } from '../i18n/lang';
import { ConsoleTip } from './ConsoleTip';

export interface EqToolsProps {
  canUndo: boolean;
  flat: boolean;
  onUndo(): void;
  onReset(): void;
}

export const EqTools = memo(function EqTools({ canUndo, flat, onUndo, onReset }: EqToolsProps) {
  return (
    <div className="card tools">
      <button
        type="button"
        className="icon-btn"
        disabled={!canUndo}
        aria-label={tr('Отменить', 'Undo')}
        title={tr('Отменить (Ctrl+Z)', 'Undo (Ctrl+Z)')}
        onClick={onUndo}
      >
        <Undo2 size={18} />
      </button>
      <button
        type="button"
        className="icon-btn"
        disabled={flat}
        aria-label={tr('Сбросить кривую', 'Reset curve')}
        title={tr('Сбросить кривую', 'Reset curve')}
        onClick={onReset}
      >
        <RotateCcw size={18} />
      </button>
      <ConsoleTip />
    </div>
  );
});
