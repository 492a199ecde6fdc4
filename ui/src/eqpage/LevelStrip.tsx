// Volume, balance and the playback device under the plot.

import { memo } from 'react';
import { ArrowLeftRight, ChevronRight, Headphones, Volume2, Wrench } from 'lucide-react';
import { roundToStep, VOLUME_MAX, VOLUME_MIN } from '../eq/model';
import { balanceText, volumeText } from '../eq/pageText';
import { tr } from '../i18n/lang';
import { Marquee, Slider } from '../primitives';
import { displayName, shortDeviceName } from '../shell/displayText';

export interface LevelStripProps {
  volume: number;
  balance: number;
  on: boolean;
  preampWarning: boolean;
  /** The first device of a ready engine, else none. */
  device: string | null;
  preview: boolean;
  onVolume(v: number): void;
  onBalance(b: number): void;
  onFixCrackle(): void;
  onOpenDevice(): void;
}

/** The strip's device name and its tooltip. */
export function deviceLabel(device: string | null, preview: boolean): { name: string; full: string } {
  if (device !== null) {
    const full = displayName(device);
    return { name: shortDeviceName(full), full };
  }
  const name = preview
    ? tr('Наушники по умолчанию', 'Default headphones')
    : tr('Наушники не выбраны', 'No headphones picked');
  return { name, full: name };
}

export const LevelStrip = memo(function LevelStrip(p: LevelStripProps) {
  const { name, full } = deviceLabel(p.device, p.preview);
  const warn = p.on && p.preampWarning;
  const status = warn
    ? tr('Может хрипеть', 'May crackle')
    : p.on
      ? tr('Подключено', 'Connected')
      : tr('Звук без изменений', 'Sound unchanged');
  return (
    <div className="card strip">
      <Slider
        value={p.volume}
        min={VOLUME_MIN}
        max={VOLUME_MAX}
        step={0.5}
        reset={0}
        bipolar
        label={tr('Громкость', 'Volume')}
        icon={<Volume2 />}
        format={volumeText}
        onChange={p.onVolume}
      />
      <span className="strip-sep" />
      <Slider
        value={p.balance}
        min={-1}
        max={1}
        step={0.05}
        reset={0}
        bipolar
        label={tr('Баланс', 'Balance')}
        icon={<ArrowLeftRight />}
        format={balanceText}
        onChange={(b) => p.onBalance(roundToStep(b, 100))}
      />
      <span className="strip-sep" />
      <div className="strip-dev">
        <button type="button" className="device" title={full} onClick={p.onOpenDevice}>
          <span className="device-ic">
            <Headphones size={18} />
          </span>
          <span className="device-text">
            <Marquee text={name} />
            <span
              className={`device-status${warn ? ' is-warn' : ''}`}
              title={warn ? tr('Может хрипеть на громких звуках', 'May crackle on loud sounds') : undefined}
            >
              {status}
            </span>
          </span>
          <ChevronRight className="device-chev" size={16} />
        </button>
        {warn && (
          <button
            type="button"
            className="btn btn-sm dev-fix"
            aria-label={tr('Исправить хрип', 'Fix crackle')}
            title={tr('Исправить: чуть тише, зато без хрипа', 'Fix: a little quieter, no crackle')}
            onClick={p.onFixCrackle}
          >
            <Wrench size={15} />
          </button>
        )}
      </div>
    </div>
  );
});
