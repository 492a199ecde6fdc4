// What the equalizer page writes: its title and subtitle, and the number forms of the
// handles, the scale and the two sliders.

import { tr, trPair } from '../i18n/lang';
import type { OwnPreset } from '../store/ownPresets';
import { findBuiltIn, type EqState } from './model';

export function eqTitle(state: Pick<EqState, 'on' | 'preset'>, own: readonly OwnPreset[]): string {
  if (!state.on) return tr('Звук выключен', 'Sound is off');
  const builtIn = findBuiltIn(state.preset);
  if (builtIn) return trPair(builtIn.name);
  const mine = ownPresetOf(state.preset, own);
  if (mine) return mine.name;
  return tr('Своя кривая', 'Your own curve');
}

export function eqSubtitle(state: Pick<EqState, 'on' | 'preset'>, own: readonly OwnPreset[]): string {
  if (!state.on)
    return tr('Включите, чтобы шаги и попадания стали слышнее', 'Turn it on to hear footsteps and hits better');
  const builtIn = findBuiltIn(state.preset);
  if (builtIn) return trPair(builtIn.note);
  if (ownPresetOf(state.preset, own)) return tr('Ваш пресет', 'Your preset');
  return tr('Вы настроили звук под себя', 'You tuned the sound your way');
}

/** The own preset a "mine:" id names, if it still exists. */
export function ownPresetOf(preset: string, own: readonly OwnPreset[]): OwnPreset | undefined {
  if (!preset.startsWith('mine:')) return undefined;
  const id = preset.slice(5);
  return own.find((p) => p.id === id);
}

/** Whole numbers without decimals, others with their one decimal. */
function plain(v: number): string {
  return Number.isInteger(v) ? String(v) : String(Number(v.toFixed(1)));
}

/** The handle's bubble: "+10.5 dB", "-4 dB", "0 dB". */
export function nodeValueText(gain: number): string {
  return `${gain > 0 ? '+' : ''}${plain(gain)} dB`;
}

/** Under the plot: "+10.5", "−4" (minus sign), "0". */
export function scaleValueText(gain: number): string {
  if (gain === 0) return '0';
  return `${gain > 0 ? '+' : '\u2212'}${String(Math.abs(gain))}`;
}

export function volumeText(v: number): string {
  return v > 0 ? `+${v} dB` : `${v} dB`;
}

export function balanceText(b: number): string {
  if (Math.abs(b) < 0.01) return tr('Центр', 'Center');
  const side = b < 0 ? tr('Л', 'L') : tr('П', 'R');
  return `${side} ${Math.round(Math.abs(b) * 100)}%`;
}
