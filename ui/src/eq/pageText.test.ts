import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n/lang';
import { EASTER_EGG_KEYS, eggStep, waveGains } from './easterEgg';
import { balanceText, eqSubtitle, eqTitle, nodeValueText, scaleValueText, volumeText } from './pageText';

beforeEach(() => setLanguage('ru'));
afterEach(() => setLanguage('ru'));

const own = [{ id: 'k1', name: 'Ночь', gains: Array(10).fill(1), hue: 3 }];

describe('title and subtitle', () => {
  it.each([
    [{ on: false, preset: 'bass' }, 'Звук выключен', 'Включите, чтобы шаги и попадания стали слышнее'],
    [{ on: true, preset: 'bass' }, 'Bass Boost', 'Мягче и тише, насыщенный звук'],
    [{ on: true, preset: 'heads' }, 'Острый', 'Шаги слышно лучше, мир громче'],
    [{ on: true, preset: 'mine:k1' }, 'Ночь', 'Ваш пресет'],
    // a deleted own preset leaves its id behind
    [{ on: true, preset: 'mine:gone' }, 'Своя кривая', 'Вы настроили звук под себя'],
    [{ on: true, preset: 'custom' }, 'Своя кривая', 'Вы настроили звук под себя'],
  ])('%j', (state, title, sub) => {
    expect(eqTitle(state, own)).toBe(title);
    expect(eqSubtitle(state, own)).toBe(sub);
  });
  it('English', () => {
    setLanguage('en');
    expect(eqTitle({ on: true, preset: 'heads' }, own)).toBe('Sharp');
    expect(eqTitle({ on: true, preset: 'custom' }, own)).toBe('Your own curve');
    expect(eqSubtitle({ on: false, preset: 'heads' }, own)).toBe('Turn it on to hear footsteps and hits better');
  });
});

describe('number forms', () => {
  it.each([
    [10.5, '+10.5 dB', '+10.5'],
    [-4, '-4 dB', '\u22124'],
    [0, '0 dB', '0'],
    [24, '+24 dB', '+24'],
    [-0.5, '-0.5 dB', '\u22120.5'],
  ])('gain %s: handle %j, scale %j', (g, node, scale) => {
    expect(nodeValueText(g)).toBe(node);
    expect(scaleValueText(g)).toBe(scale);
  });
  it.each([
    [1.5, '+1.5 dB'],
    [0, '0 dB'],
    [-12, '-12 dB'],
  ])('volume %s reads %j', (v, text) => expect(volumeText(v)).toBe(text));
  it.each([
    ['ru', 0.004, 'Центр'],
    ['ru', -0.009, 'Центр'],
    ['ru', 0.01, 'П 1%'],
    ['ru', -1, 'Л 100%'],
    ['en', -0.35, 'L 35%'],
    ['en', 0.5, 'R 50%'],
    ['en', 0, 'Center'],
  ] as const)('balance in %s: %s reads %j', (lang, b, text) => {
    setLanguage(lang);
    expect(balanceText(b)).toBe(text);
  });
});

describe('arrow-key sequence', () => {
  const feed = (codes: string[]) => {
    let p = 0;
    const seen: number[] = [];
    for (const c of codes) {
      p = eggStep(p, c);
      seen.push(p);
    }
    return seen;
  };
  const rest = EASTER_EGG_KEYS.slice(2);
  it('completes on the eight keys', () => {
    expect(feed([...EASTER_EGG_KEYS]).at(-1)).toBe(8);
  });
  it('three ArrowUp then the rest do not complete it; four do', () => {
    expect(feed(['ArrowUp', 'ArrowUp', 'ArrowUp', ...rest])).toEqual([1, 2, 1, 0, 0, 0, 0, 0, 0]);
    expect(feed(['ArrowUp', 'ArrowUp', 'ArrowUp', 'ArrowUp', ...rest]).at(-1)).toBe(8);
  });
  it('any other key starts over', () => {
    expect(feed(['ArrowUp', 'ArrowUp', 'KeyA', 'ArrowDown'])).toEqual([1, 2, 0, 0]);
  });
});

describe('wave', () => {
  it('is flat at both ends and lies on half decibels within the band range', () => {
    expect(waveGains(0)).toEqual(Array(10).fill(0));
    for (const u of [0.1, 0.37, 0.5, 0.93]) {
      const g = waveGains(u);
      expect(g).toHaveLength(10);
      for (const x of g) {
        expect(Number.isInteger(x * 2)).toBe(true);
        expect(Math.abs(x)).toBeLessThanOrEqual(20);
        expect(Object.is(x, -0)).toBe(false);
      }
    }
    // u = 0.5, band 0: 2·1·(14·sin(6.6π) + 6·sin(5π)) = 28·sin(6.6π)
    expect(waveGains(0.5)[0]).toBe(Math.floor(28 * Math.sin(2 * Math.PI * 3.3) + 0.5) / 2);
  });
});
