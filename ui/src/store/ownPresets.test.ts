import { afterEach, describe, expect, it, vi } from 'vitest';
import { defaultEqState } from '../eq/model';
import { setLanguage } from '../i18n/lang';
import { MemoryStorage } from '../testing/memoryStorage';
import {
  addOwnPreset,
  importShareCode,
  loadOwnPresets,
  saveOwnPreset,
  saveOwnPresets,
  type ImportTarget,
  type OwnPreset,
} from './ownPresets';
import { encodeShareCode } from './shareCode';
import { MINE_KEY } from './storage';

const ten = (v: number) => Array<number>(10).fill(v);
const preset = (i: number): OwnPreset => ({ id: `p${i}`, name: `n${i}`, gains: ten(i % 24), hue: i });
const fixedClock = (now: number, random = 0.5) => ({ now: () => now, random: () => random });

function loadFrom(raw: string) {
  vi.stubGlobal('localStorage', new MemoryStorage().seed({ [MINE_KEY]: raw }));
  return loadOwnPresets();
}

afterEach(() => {
  vi.unstubAllGlobals();
  setLanguage('ru');
});

describe('loadOwnPresets', () => {
  it('keeps the first 24 of a longer list', () => {
    const list = loadFrom(JSON.stringify(Array.from({ length: 30 }, (_, i) => preset(i))));
    expect(list.map((p) => p.id)).toEqual(Array.from({ length: 24 }, (_, i) => `p${i}`));
  });
  it('drops entries without ten gains and anything that is not a preset object', () => {
    const raw = JSON.stringify([
      preset(1),
      { id: 'x', gains: ten(0).slice(1) },
      null,
      'p',
      [1, 2],
      { id: 'y' },
      preset(2),
    ]);
    expect(loadFrom(raw).map((p) => p.id)).toEqual(['p1', 'p2']);
  });
  it.each([
    ['not JSON', '[{'],
    ['an object', '{"a":1}'],
    ['a number', '3'],
    ['nothing', ''],
  ])('%s loads as no presets', (_w, raw) => {
    expect(loadFrom(raw)).toEqual([]);
  });
  it('loads gains as the equalizer state does (numbers, rounded) and keeps drawable members', () => {
    const [p] = loadFrom(
      JSON.stringify([{ id: 12, name: { x: 1 }, gains: ['3', 0.3, true, 'abc', 99, 0, 0, 0, 0, -0.2], hue: 'red' }]),
    );
    expect(p).toEqual({ id: '12', name: '', gains: [3, 0.5, 1, 0, 24, 0, 0, 0, 0, 0], hue: 0 });
  });
  it('round-trips through saveOwnPresets', () => {
    vi.stubGlobal('localStorage', new MemoryStorage());
    const list = [preset(1), { id: 'kq', name: 'Шаги', gains: [1.5, -2, 0, 0, 0, 0, 0, 0, 0, 24], hue: 359 }];
    saveOwnPresets(list);
    expect(loadOwnPresets()).toEqual(list);
  });
});

describe('creating own presets', () => {
  it('saving a 25th drops the oldest; an empty form names it "My preset 25" in English', () => {
    setLanguage('en');
    const list = Array.from({ length: 24 }, (_, i) => preset(i));
    const r = saveOwnPreset('   ', { ...defaultEqState(), preamp: -6 }, list, fixedClock(1_700_000_000_000));
    expect(r.list).toHaveLength(24);
    expect(r.list[0]!.id).toBe('p1');
    expect(r.preset.name).toBe('My preset 25');
    expect(r.state.preset).toBe(`mine:${r.preset.id}`);
    expect(r.state.preamp).toBe(-6);
    expect(r.preset.id).toBe((1_700_000_000_000).toString(36));
  });
  it('names an empty form "Мой пресет N" in Russian and cuts a long name to 32', () => {
    expect(saveOwnPreset('', defaultEqState(), [], fixedClock(5)).preset.name).toBe('Мой пресет 1');
    expect(saveOwnPreset(' ' + 'x'.repeat(40), defaultEqState(), [], fixedClock(5)).preset.name).toBe('x'.repeat(32));
  });
  it('gives two presets made in the same millisecond different ids', () => {
    const a = addOwnPreset([], 'a', ten(0), fixedClock(1000));
    const b = addOwnPreset(a.list, 'b', ten(0), fixedClock(1000));
    const c = addOwnPreset(b.list, 'c', ten(0), fixedClock(1000));
    expect(new Set(c.list.map((p) => p.id)).size).toBe(3);
  });
  it('picks the hue in 0..359 and copies the gains', () => {
    const gains = ten(2);
    const lo = addOwnPreset([], 'a', gains, fixedClock(1, 0)).preset;
    const hi = addOwnPreset([], 'a', gains, fixedClock(1, 0.999999)).preset;
    gains[0] = 9;
    expect([lo.hue, hi.hue]).toEqual([0, 359]);
    expect(lo.gains[0]).toBe(2);
  });
});

describe('importShareCode', () => {
  function target(presets: OwnPreset[] = []) {
    const calls: string[] = [];
    const t: ImportTarget & { list: OwnPreset[] } = {
      presets,
      list: presets,
      setPresets: (l) => {
        t.list = l;
        calls.push('setPresets');
      },
      pickPreset: (id, gains) => calls.push(`pick ${id} ${gains.join(',')}`),
      showImported: () => calls.push('show'),
      clock: fixedClock(36 ** 4),
    };
    return { t, calls };
  }

  it('adds the preset, picks it without a preamp and shows it', () => {
    const { t, calls } = target([preset(1)]);
    expect(importShareCode(` ${encodeShareCode('Mine', ten(3))} `, t)).toBeNull();
    expect(t.list.map((p) => p.name)).toEqual(['n1', 'Mine']);
    expect(calls).toEqual(['setPresets', `pick mine:10000 ${ten(3).join(',')}`, 'show']);
  });

  it('keeps the newest 24 when importing into a full list', () => {
    const { t } = target(Array.from({ length: 24 }, (_, i) => preset(i)));
    importShareCode(encodeShareCode('New', ten(1)), t);
    expect(t.list).toHaveLength(24);
    expect(t.list[23]!.name).toBe('New');
    expect(t.list[0]!.id).toBe('p1');
  });

  it.each([
    ['ru', 'Код не подходит. Он должен начинаться с QX1-'],
    ['en', 'This code does not fit. It must start with QX1-'],
  ] as const)('refuses a bad code with the %s text and changes nothing', (lang, text) => {
    setLanguage(lang);
    const { t, calls } = target([preset(1)]);
    expect(importShareCode('qx1-abc', t)).toBe(text);
    expect(calls).toEqual([]);
  });
});
