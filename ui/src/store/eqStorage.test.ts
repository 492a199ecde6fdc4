import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BUILT_IN_PRESETS, defaultEqState } from '../eq/model';
import { MemoryStorage } from '../testing/memoryStorage';
import { eqStateToJson, loadEqState, saveEqState } from './eqStorage';
import { EQ_KEY } from './storage';

const bassGains = BUILT_IN_PRESETS[0]!.gains;
const ten = (v: unknown) => Array(10).fill(v);

function loadFrom(raw: string) {
  vi.stubGlobal('localStorage', new MemoryStorage().seed({ [EQ_KEY]: raw }));
  return loadEqState();
}

afterEach(() => vi.unstubAllGlobals());

describe('loadEqState with stored state of the wrong shape', () => {
  it.each([
    ['not JSON', '{"on":true,'],
    ['JSON null', 'null'],
    ['a list', '[1,2,3]'],
    ['a number', '42'],
    ['no gains', '{"on":true,"preset":"heads"}'],
    ['nine gains', JSON.stringify({ on: true, gains: ten(1).slice(1) })],
    ['eleven gains', JSON.stringify({ on: true, gains: [...ten(1), 1] })],
    ['gains as an object', JSON.stringify({ on: true, gains: { 0: 1, length: 10 } })],
  ])('%s loads as the default state', (_what, raw) => {
    expect(loadFrom(raw)).toEqual(defaultEqState());
  });

  it('converts and rounds each gain: numbers, numeric texts, true as 1, anything else 0', () => {
    const s = loadFrom(
      JSON.stringify({ on: true, preset: 'custom', gains: [0.3, 'abc', '3', true, null, {}, [], -0.2, 99, '1e400'] }),
    );
    expect(s.gains).toEqual([0.5, 0, 3, 1, 0, 0, 0, 0, 24, 0]);
    expect(s.gains.some((g) => Object.is(g, -0))).toBe(false);
  });

  it.each([
    ['volume 10', { volume: 10 }, { volume: 6 }],
    ['volume -30', { volume: -30 }, { volume: -12 }],
    ['volume as a text', { volume: '3' }, { volume: 0 }],
    ['balance -2', { balance: -2 }, { balance: -1 }],
    ['balance as a text', { balance: '0.5' }, { balance: 0 }],
    ['a missing preset', {}, { preset: 'custom' }],
    ['a numeric preset', { preset: 7 }, { preset: 'custom' }],
    ['space 2', { space: 2 }, { space: 0 }],
    ['on and strict as truthy values', { on: 'yes', strict: 1 }, { on: true, strict: true }],
    ['on and strict missing', {}, { on: false, strict: false }],
  ])('%s', (_what, stored, expected) => {
    expect(loadFrom(JSON.stringify({ gains: [...bassGains], ...stored }))).toMatchObject(expected);
  });

  it('keeps a stored numeric preamp as it is and drops any other', () => {
    expect(loadFrom(JSON.stringify({ gains: ten(0), preamp: 25.33 })).preamp).toBe(25.33);
    expect('preamp' in loadFrom(JSON.stringify({ gains: ten(0), preamp: '-6' }))).toBe(false);
    expect('preamp' in loadFrom(JSON.stringify({ gains: ten(0), preamp: null }))).toBe(false);
    expect('preamp' in loadFrom('{"gains":[0,0,0,0,0,0,0,0,0,0],"preamp":1e400}')).toBe(false);
  });

  it('gives the default when storage cannot be read at all', () => {
    vi.stubGlobal('localStorage', new MemoryStorage({ broken: true }));
    expect(loadEqState()).toEqual(defaultEqState());
  });
});

describe('saveEqState', () => {
  let store: MemoryStorage;
  beforeEach(() => {
    store = new MemoryStorage();
    vi.stubGlobal('localStorage', store);
  });

  it('writes the members in order, numbers shortest, preamp left out while absent', () => {
    saveEqState({ ...defaultEqState(), gains: [5, 10.5, -0.25, 0, 0, 0, 0, 0, 0, 1] });
    expect(store.getItem(EQ_KEY)).toBe(
      '{"on":false,"preset":"bass","gains":[5,10.5,-0.25,0,0,0,0,0,0,1],"volume":0,"balance":0,"strict":false,"space":0}',
    );
    expect(eqStateToJson({ ...defaultEqState(), preamp: -6 })).toContain(
      '"gains":[5,10.5,6.5,0,-4,-2,-1,1,3,4.5],"preamp":-6,"volume"',
    );
  });

  it('round-trips a state', () => {
    const s = {
      ...defaultEqState(),
      on: true,
      preset: 'mine:abc',
      preamp: 10.1,
      volume: -1.5,
      balance: 0.25,
      strict: true,
    };
    saveEqState(s);
    expect(loadEqState()).toEqual(s);
  });

  it('drops a write that the storage refuses, silently', () => {
    vi.stubGlobal('localStorage', new MemoryStorage({ refuseWrites: true }));
    expect(() => saveEqState(defaultEqState())).not.toThrow();
  });
});
