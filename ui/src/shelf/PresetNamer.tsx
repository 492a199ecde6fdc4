// The small form that names the current curve before it is saved as an own preset.

import { Check, X } from 'lucide-react';
import { useEffect, useRef } from 'react';
import { tr } from '../i18n/lang';
import { PRESET_NAME_MAX } from '../store/shareCode';
import { MiniCurve } from './MiniCurve';

export const NAME_NEAR = 28;

export interface PresetNamerProps {
  gains: readonly number[];
  text: string;
  onText(text: string): void;
  onCancel(): void;
  onSave(): void;
}

export function PresetNamer({ gains, text, onText, onCancel, onSave }: PresetNamerProps) {
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => field.current?.focus(), []);
  const length = text.length;
  return (
    <form
      className="namer"
      onSubmit={(e) => {
        e.preventDefault();
        onSave();
      }}
    >
      <MiniCurve gains={gains} />
      <input
        ref={field}
        className="field"
        value={text}
        maxLength={PRESET_NAME_MAX}
        placeholder={tr('Как назовём?', 'Name it')}
        aria-label={tr('Как назовём?', 'Name it')}
        onChange={(e) => onText(e.target.value.slice(0, PRESET_NAME_MAX))}
        onKeyDown={(e) => {
          if (e.key === 'Escape') {
            e.preventDefault();
            onCancel();
          }
        }}
      />
      <span className={`namer-count${length >= NAME_NEAR ? ' is-near' : ''}`}>
        {length}/{PRESET_NAME_MAX}
      </span>
      <button type="button" className="btn btn-ghost btn-sm" onClick={onCancel}>
        <X size={15} />
        {tr('Отмена', 'Cancel')}
      </button>
      <button type="submit" className="btn btn-main btn-sm">
        <Check size={15} />
        {tr('Сохранить', 'Save')}
      </button>
    </form>
  );
}
