// The text the equalizer engine executes, composed from the equalizer state. The
// backend checks and writes it; nothing else builds or edits it.

import { BAND_FREQUENCIES, BAND_Q, exactFilterSet, finalPreamp, type EqState } from '../eq/model';

export const ENGINE_COMMENT = '# Aurvik. Changes here are overwritten by the Aurvik app.';
/** Decibels that a full balance takes off the far channel. */
export const BALANCE_RANGE_DB = 12;

/**
 * One decimal, an exact half away from zero, and zero always "0.0": the engine would
 * read "-0.0" fine, but the text is compared and stored byte for byte.
 */
export function formatOneDecimal(v: number): string {
  if (!Number.isFinite(v)) return String(v);
  const tenths = Math.round(Number((Math.abs(v) * 10).toPrecision(12)));
  if (tenths === 0) return '0.0';
  const digits = BigInt(tenths).toString();
  const whole = digits.length > 1 ? digits.slice(0, -1) : '0';
  return `${v < 0 ? '-' : ''}${whole}.${digits.slice(-1)}`;
}

export function channelPreamps(balance: number): { left: number; right: number } {
  return {
    left: -Math.max(0, balance) * BALANCE_RANGE_DB,
    right: -Math.max(0, -balance) * BALANCE_RANGE_DB,
  };
}

export function buildEngineConfig(state: EqState): string {
  const lines = [ENGINE_COMMENT];
  if (!state.on) {
    lines.push('Preamp: 0 dB');
    return lines.join('\n') + '\n';
  }
  const exact = exactFilterSet(state);
  const centres = exact ? exact.centres : BAND_FREQUENCIES;
  const gains = exact ? exact.gains : state.gains;
  const { left, right } = channelPreamps(state.balance);
  lines.push(`Preamp: ${formatOneDecimal(finalPreamp(state))} dB`);
  if (left !== 0 || right !== 0) {
    lines.push(
      'Channel: L',
      `Preamp: ${formatOneDecimal(left)} dB`,
      'Channel: R',
      `Preamp: ${formatOneDecimal(right)} dB`,
      'Channel: ALL',
    );
  }
  centres.forEach((fc, i) => {
    lines.push(
      `Filter ${i + 1}: ON PK Fc ${Math.round(fc)} Hz Gain ${formatOneDecimal(gains[i] ?? 0)} dB Q ${BAND_Q.toFixed(2)}`,
    );
  });
  return lines.join('\n') + '\n';
}
