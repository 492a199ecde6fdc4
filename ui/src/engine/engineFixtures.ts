// Engine texts the interface composes from states it can hold, with what the backend's
// writer must answer for each (null: written; otherwise its error text). The texts are
// shared with the writer's tests as files, so the two sides cannot drift apart.

import { BAND_FREQUENCIES, BUILT_IN_PRESETS, defaultEqState, type EqState } from '../eq/model';

export interface EngineFixture {
  file: string;
  state: EqState;
  writer: null | 'preamp out of range';
}

const bass = BUILT_IN_PRESETS[0]!;
const heads = BUILT_IN_PRESETS[1]!;
const all = (g: number) => BAND_FREQUENCIES.map(() => g);
const on = (over: Partial<EqState>): EqState => ({ ...defaultEqState(), on: true, ...over });
const bassPicked = (over: Partial<EqState> = {}) =>
  on({ preset: 'bass', gains: [...bass.gains], preamp: bass.preamp, ...over });
const headsPicked = (over: Partial<EqState> = {}) =>
  on({ preset: 'heads', gains: [...heads.gains], preamp: heads.preamp, ...over });

export const ENGINE_FIXTURES: readonly EngineFixture[] = [
  { file: 'off.txt', state: { ...headsPicked({ balance: 0.5, volume: -3 }), on: false }, writer: null },
  { file: 'default-on.txt', state: on({}), writer: null },
  { file: 'bass.txt', state: bassPicked(), writer: null },
  { file: 'bass-strict.txt', state: bassPicked({ strict: true }), writer: null },
  { file: 'heads.txt', state: headsPicked(), writer: null },
  { file: 'heads-quieter.txt', state: headsPicked({ volume: -1.5 }), writer: null },
  { file: 'heads-strict.txt', state: headsPicked({ strict: true }), writer: null },
  { file: 'heads-loudest.txt', state: headsPicked({ volume: 6 }), writer: null },
  { file: 'heads-edited.txt', state: on({ preset: 'custom', gains: [...heads.gains.slice(0, 9), 14] }), writer: null },
  { file: 'balance-left.txt', state: bassPicked({ balance: -1 }), writer: null },
  { file: 'balance-right.txt', state: bassPicked({ balance: 1 }), writer: null },
  { file: 'balance-near-zero.txt', state: bassPicked({ balance: 0.004 }), writer: null },
  { file: 'heads-balance-left.txt', state: headsPicked({ balance: -0.25, volume: -1.5 }), writer: null },
  { file: 'heads-strict-balance-right.txt', state: headsPicked({ balance: 0.5, strict: true }), writer: null },
  { file: 'longest.txt', state: headsPicked({ balance: -1, volume: -12 }), writer: null },
  {
    file: 'custom-1k.txt',
    state: on({ preset: 'custom', gains: BAND_FREQUENCIES.map((f) => (f === 1000 ? 6 : 0)), volume: 2 }),
    writer: null,
  },
  { file: 'flat.txt', state: on({ preset: 'custom', gains: all(0) }), writer: null },
  { file: 'cuts-loud.txt', state: on({ preset: 'custom', gains: all(-24), volume: 6 }), writer: null },
  { file: 'all-max.txt', state: on({ preset: 'custom', gains: all(24) }), writer: null },
  // the one refusal the controls can reach: an extreme curve's preamp with a low volume
  {
    file: 'all-max-quiet.txt',
    state: on({ preset: 'custom', gains: all(24), volume: -12 }),
    writer: 'preamp out of range',
  },
  // a stored preset preamp is taken as stored, neither clamped nor rounded
  { file: 'stored-preamp-high.txt', state: bassPicked({ preamp: 25 }), writer: 'preamp out of range' },
];

/** The writer's expectations as the fixture folder stores them, files in ascending order. */
export function fixtureIndex(): Record<string, string | null> {
  const out: Record<string, string | null> = {};
  for (const f of [...ENGINE_FIXTURES].sort((a, b) => (a.file < b.file ? -1 : 1))) out[f.file] = f.writer;
  return out;
}
