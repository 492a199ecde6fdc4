import { describe, expect, it } from 'vitest';
import { BAND_FREQUENCIES, BUILT_IN_PRESETS, defaultEqState, roundGain, type EqState } from '../eq/model';
import { buildEngineConfig, formatOneDecimal } from './engineConfig';

const bass = BUILT_IN_PRESETS[0]!;
const heads = BUILT_IN_PRESETS[1]!;
const COMMENT = '# Aurvik. Changes here are overwritten by the Aurvik app.';

function state(over: Partial<EqState>): EqState {
  return { ...defaultEqState(), on: true, ...over };
}
const bassPicked = (over: Partial<EqState> = {}) =>
  state({ preset: 'bass', gains: [...bass.gains], preamp: -6, ...over });
const headsPicked = (over: Partial<EqState> = {}) =>
  state({ preset: 'heads', gains: [...heads.gains], preamp: 10.1, ...over });
const lines = (text: string) => text.slice(0, -1).split('\n');

describe('buildEngineConfig', () => {
  it('writes "bass" picked on the shelf byte for byte', () => {
    expect(buildEngineConfig(bassPicked())).toBe(
      '# Aurvik. Changes here are overwritten by the Aurvik app.\n' +
        'Preamp: -6.0 dB\n' +
        'Filter 1: ON PK Fc 31 Hz Gain 5.0 dB Q 1.41\n' +
        'Filter 2: ON PK Fc 62 Hz Gain 10.5 dB Q 1.41\n' +
        'Filter 3: ON PK Fc 125 Hz Gain 6.5 dB Q 1.41\n' +
        'Filter 4: ON PK Fc 250 Hz Gain 0.0 dB Q 1.41\n' +
        'Filter 5: ON PK Fc 500 Hz Gain -4.0 dB Q 1.41\n' +
        'Filter 6: ON PK Fc 1000 Hz Gain -2.0 dB Q 1.41\n' +
        'Filter 7: ON PK Fc 2000 Hz Gain -1.0 dB Q 1.41\n' +
        'Filter 8: ON PK Fc 4000 Hz Gain 1.0 dB Q 1.41\n' +
        'Filter 9: ON PK Fc 8000 Hz Gain 3.0 dB Q 1.41\n' +
        'Filter 10: ON PK Fc 16000 Hz Gain 4.5 dB Q 1.41\n',
    );
  });

  it('writes only the comment and "Preamp: 0 dB" while off, whatever else the state holds', () => {
    const off = `${COMMENT}\nPreamp: 0 dB\n`;
    expect(buildEngineConfig(defaultEqState())).toBe(off);
    expect(buildEngineConfig({ ...headsPicked({ volume: -7, balance: 0.6, strict: true }), on: false })).toBe(off);
  });

  it('balance -0.25 with "heads" and volume -1.5: right channel down, thirteen filters', () => {
    const l = lines(buildEngineConfig(headsPicked({ balance: -0.25, volume: -1.5 })));
    expect(l.slice(0, 7)).toEqual([
      COMMENT,
      'Preamp: 8.6 dB',
      'Channel: L',
      'Preamp: 0.0 dB',
      'Channel: R',
      'Preamp: -3.0 dB',
      'Channel: ALL',
    ]);
    expect(l.slice(7)).toHaveLength(13);
    expect(l[7]).toBe('Filter 1: ON PK Fc 10 Hz Gain 30.0 dB Q 1.41');
    expect(l[19]).toBe('Filter 13: ON PK Fc 20000 Hz Gain 18.8 dB Q 1.41');
  });

  it('balance 0.5 and strict with "heads": the exact form\'s automatic preamp, left channel down', () => {
    const l = lines(buildEngineConfig(headsPicked({ balance: 0.5, volume: -1.5, strict: true })));
    expect(l.slice(1, 7)).toEqual([
      'Preamp: -23.0 dB',
      'Channel: L',
      'Preamp: -6.0 dB',
      'Channel: R',
      'Preamp: 0.0 dB',
      'Channel: ALL',
    ]);
    const l0 = lines(buildEngineConfig(headsPicked({ balance: 0.5, strict: true })));
    expect(l0[1]).toBe('Preamp: -21.5 dB');
  });

  it('a custom curve with only 1 kHz at +6 dB and volume 2', () => {
    const gains = BAND_FREQUENCIES.map((f) => (f === 1000 ? 6 : 0));
    const l = lines(buildEngineConfig(state({ preset: 'custom', gains, volume: 2 })));
    expect(l[1]).toBe('Preamp: -4.0 dB');
    expect(l.slice(2)).toHaveLength(10);
    expect(l.filter((x) => x.includes(' Gain 0.0 dB '))).toHaveLength(9);
    expect(l[7]).toBe('Filter 6: ON PK Fc 1000 Hz Gain 6.0 dB Q 1.41');
  });

  it('never prints "-0.0": a band rounded up from a small cut, a balance that rounds to zero', () => {
    const gains = [...bass.gains];
    gains[0] = roundGain(-0.2);
    const text = buildEngineConfig(state({ preset: 'custom', gains, balance: 0.004, volume: -0.04, preamp: 0 }));
    expect(text).not.toContain('-0.0');
    expect(lines(text).slice(1, 7)).toEqual([
      'Preamp: 0.0 dB',
      'Channel: L',
      'Preamp: 0.0 dB',
      'Channel: R',
      'Preamp: 0.0 dB',
      'Channel: ALL',
    ]);
    expect(text).toContain('Filter 1: ON PK Fc 31 Hz Gain 0.0 dB Q 1.41\n');
  });

  it('writes no "Channel:" line at balance 0', () => {
    expect(buildEngineConfig(bassPicked({ balance: 0 }))).not.toContain('Channel:');
    expect(buildEngineConfig(bassPicked({ balance: -0 }))).not.toContain('Channel:');
  });

  it('ends every line with a single line feed and stays under 800 bytes at its longest', () => {
    const longest = buildEngineConfig(headsPicked({ balance: -1, volume: -12 }));
    expect(longest.endsWith('\n')).toBe(true);
    expect(longest).not.toContain('\r');
    expect(new TextEncoder().encode(longest).length).toBeLessThan(800);
  });
});

describe('formatOneDecimal', () => {
  it.each([
    [5, '5.0'],
    [10.5, '10.5'],
    [-4, '-4.0'],
    [6.3, '6.3'],
    [0, '0.0'],
    [-0, '0.0'],
    [-0.04, '0.0'],
    [-0.05, '-0.1'],
    [0.05, '0.1'],
    [0.15, '0.2'],
    [-3.996, '-4.0'],
    [8.6, '8.6'],
    [-54, '-54.0'],
    [1234567.25, '1234567.3'],
  ])('%s -> %s', (v, text) => {
    expect(formatOneDecimal(v)).toBe(text);
  });
});
