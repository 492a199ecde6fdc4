import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../i18n/lang';
import { displayName, shortDeviceName } from './displayText';
import { guardNoteText, repairOutcomeFrom } from './GuardNote';
import { logoClick } from './logoGesture';
import { nextLens } from './Rail';
import { cuePlan, tonesPlan } from './sounds';
import { createSleepTimer } from './useWindowVisible';

beforeEach(() => setLanguage('ru'));
afterEach(() => {
  vi.useRealTimers();
  setLanguage('ru');
});

describe('cue and note plans', () => {
  it.each([
    [true, true, [660, 990], 0.3],
    [false, false, [880, 587], 0.12],
  ])('cue on=%s loud=%s: two tones 88 ms apart', (on, loud, freqs, peak) => {
    const p = cuePlan(on, loud);
    expect(p.steps.map((s) => s.freq)).toEqual(freqs);
    expect(p.steps.map((s) => [s.start, s.peakAt, s.endAt, s.stopAt])).toEqual([
      [0, 8, 70, 100],
      [88, 96, 178, 188],
    ]);
    expect(p.steps.every((s) => s.peak === peak)).toBe(true);
    expect(p.closeAt).toBe(600);
  });
  it('notes follow each other 18 ms apart and the context closes 300 ms after the last', () => {
    const p = tonesPlan([
      [523, 120],
      [659, 100],
    ]);
    expect(p.steps.map((s) => [s.freq, s.start, s.peakAt, s.endAt, s.stopAt, s.peak])).toEqual([
      [523, 0, 8, 120, 130, 0.14],
      [659, 138, 146, 238, 248, 0.14],
    ]);
    expect(p.closeAt).toBe(538);
  });
  it('skips notes that cannot be played', () => {
    const p = tonesPlan([
      [NaN, 100],
      [440, 0],
      [440, 50],
    ]);
    expect(p.steps).toHaveLength(1);
    expect(p.steps[0]!.start).toBe(0);
  });
});

describe('sleep timer', () => {
  it('a hide shorter than 3 s never sleeps; a longer one does; visible wakes at once', () => {
    vi.useFakeTimers();
    const seen: boolean[] = [];
    const t = createSleepTimer((a) => seen.push(a));
    t.report(false);
    vi.advanceTimersByTime(2000);
    t.report(true);
    vi.advanceTimersByTime(5000);
    expect(seen).toEqual([true]);
    t.report(false);
    vi.advanceTimersByTime(2999);
    t.report(false); // a second hide report restarts the 3 s
    vi.advanceTimersByTime(2999);
    expect(seen).toEqual([true]);
    vi.advanceTimersByTime(1);
    expect(seen).toEqual([true, false]);
    t.report(true);
    expect(seen).toEqual([true, false, true]);
  });
  it('disposing drops a pending sleep', () => {
    vi.useFakeTimers();
    const seen: boolean[] = [];
    const t = createSleepTimer((a) => seen.push(a));
    t.report(false);
    t.dispose();
    vi.advanceTimersByTime(10000);
    expect(seen).toEqual([]);
  });
});

describe('logo gesture', () => {
  const run = (times: number[]) => {
    let kept: number[] = [];
    const fired: number[] = [];
    for (const t of times) {
      const r = logoClick(kept, t);
      kept = r.times;
      if (r.fired) fired.push(t);
    }
    return { fired, kept };
  };
  it('seven clicks within 2 s fire once and start over', () => {
    const r = run([0, 300, 600, 900, 1200, 1500, 1800, 1900]);
    expect(r.fired).toEqual([1800]);
    expect(r.kept).toEqual([1900]);
  });
  it('seven clicks spread over 3 s do nothing', () => {
    expect(run([0, 500, 1000, 1500, 2000, 2500, 3000]).fired).toEqual([]);
  });
});

describe('rail lens', () => {
  it('keeps its object when nothing moved and knows the direction of a move', () => {
    const a = nextLens(null, 10, 200);
    expect(a).toEqual({ top: 10, bottom: 200, dir: 0 });
    expect(nextLens(a, 10, 200)).toBe(a);
    expect(nextLens(a, 72, 138).dir).toBe(1);
    expect(nextLens({ top: 72, bottom: 138, dir: 1 }, 10, 200).dir).toBe(-1);
    // the nav grew but the button stayed: no direction
    expect(nextLens(a, 10, 260).dir).toBe(0);
  });
});

describe('names from outside', () => {
  it.each([
    ['Speakers (USB Audio)', 'Speakers'],
    ['Speakers   (USB Audio) (2)', 'Speakers'],
    ['(USB Audio) Speakers', '(USB Audio) Speakers'],
    ['Headset', 'Headset'],
    ['  (x)', '  (x)'],
  ])('the strip shows %j as %j', (name, shown) => {
    expect(shortDeviceName(name)).toBe(shown);
  });
  it('turns control characters and direction overrides into spaces and leaves markup as text', () => {
    expect(displayName('a\nb\tc\u0007d\u202Ee\u2066f\u0085g')).toBe('a b c d e f g');
    expect(displayName('<b>x</b> & «y»')).toBe('<b>x</b> & «y»');
  });
});

describe('repair note', () => {
  it.each([
    ['restart', 'Звук пропадал и вернулся', 'Aurvik перезапустил звук Windows. Перезагружать ПК не нужно.'],
    [
      'detach',
      'Звук пропадал и вернулся',
      'Модуль снят с устройства «Наушники\u00a0X», играет звук драйвера. Подключить снова можно на странице «Наушники».',
    ],
    ['failed', 'Звук пропал', 'Само вернуть не получилось. Откройте «Наушники» и снимите модуль.'],
  ])('%s', (how, heading, text) => {
    const t = guardNoteText({ how, device: 'Наушники\u00a0X' });
    expect(t.heading).toBe(heading);
    expect(t.before + (t.device ?? '') + t.after).toBe(text);
  });
  it('reads in English and takes a malformed payload as a failed repair', () => {
    setLanguage('en');
    const t = guardNoteText({ how: 'detach', device: 'Buds\n2' });
    expect(t.device).toBe('Buds 2');
    expect(t.before + t.device + t.after).toBe(
      "The module was taken off “Buds 2”, the driver's own sound plays. You can attach it again on the Headphones page.",
    );
    expect(repairOutcomeFrom(null)).toEqual({ how: 'failed', device: '' });
    expect(repairOutcomeFrom({ how: 'restart', device: 7 })).toEqual({ how: 'restart', device: '' });
  });
});
