// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n/lang';
import { earTestSamples } from './earTest';
import { deviceLine, pageDevices } from './HeadphonesPage';
import { curveBars, curvePath, curvePoints } from './OnboardingCurve';
import { BAR_REST, barTarget, envelopePoints, restingBars, stepBars } from './sampleBars';

beforeEach(() => setLanguage('en'));

describe('the Headphones card', () => {
  it.each([
    [{ kind: 'ready', devices: ['A', 'B', 'C'] }, ['A', 'B', 'C'], 'and 2 more', 'и ещё 2'],
    [
      { kind: 'web' },
      ['Default headphones'],
      'Equalizer on, the sound goes through Aurvik',
      'Эквалайзер включён, звук идёт через Aurvik',
    ],
    [
      { kind: 'missing' },
      [],
      'Equalizer on, the sound goes through Aurvik',
      'Эквалайзер включён, звук идёт через Aurvik',
    ],
    [null, [], 'Equalizer on, the sound goes through Aurvik', 'Эквалайзер включён, звук идёт через Aurvik'],
  ] as const)('%j', (engine, devices, en, ru) => {
    expect(pageDevices(engine as never)).toEqual(devices);
    expect(deviceLine(devices, true)).toBe(en);
    setLanguage('ru');
    expect(deviceLine(devices, true)).toBe(ru);
  });
});

describe('the guide`s preset cards', () => {
  const BASS = [5, 10.5, 6.5, 0, -4, -2, -1, 1, 3, 4.5];

  it('draws a curve from edge to edge through its ten points', () => {
    const pts = curvePoints(BASS);
    expect(pts[0]).toEqual({ x: 18, y: 63 - (5 / 18) * 45 });
    expect(pts[9]!.x).toBe(282);
    expect(curvePoints([30])[0]!.y).toBe(18);
    const d = curvePath(BASS);
    expect(d.startsWith(`M0 ${pts[0]!.y.toFixed(2).replace(/0+$/, '').replace(/\.$/, '')}`)).toBe(true);
    expect(d.match(/C/g)).toHaveLength(9);
    expect(d.endsWith(`L300 ${Number(pts[9]!.y.toFixed(2))}`)).toBe(true);
  });

  it('gives its twenty bars their heights, places and idle timing', () => {
    const bars = curveBars(BASS);
    expect(bars).toHaveLength(20);
    expect(bars[0]).toMatchObject({ x: 9.5, width: 284 / 20 - 3, delay: '0.00s', duration: '1.10s' });
    expect(bars[0]!.height).toBeCloseTo(70 * (0.35 + (23 / 36) * 0.65), 9);
    expect(bars[19]!.height).toBeCloseTo(70 * (0.35 + (22.5 / 36) * 0.65), 9);
    expect(bars[5]).toMatchObject({ delay: '-0.25s', duration: `${(1.1 + 0 * 0.17).toFixed(2)}s` });
    expect(bars[1]!.duration).toBe('1.44s');
  });

  it('moves the bars with the analyser, settles them at rest and shocks on a sudden hit', () => {
    expect(barTarget(null, 7)).toBe(BAR_REST);
    const loud = new Uint8Array(128).fill(255);
    expect(barTarget(loud, 0)).toBeCloseTo(1.07, 9);
    const st = restingBars();
    const first = stepBars(st, loud, 1000, false);
    expect(first.shock).toBe(true);
    expect(st.bars[0]).toBeCloseTo(BAR_REST + (1.07 - BAR_REST) * 0.55, 9);
    // a second hit within 110 ms does not shock again, nor with reduced motion
    st.prevMean = 0;
    expect(stepBars(st, loud, 1050, false).shock).toBe(false);
    st.prevMean = 0;
    expect(stepBars(st, loud, 1300, true).shock).toBe(false);
    let frames = 0;
    while (stepBars(st, null, 2000 + frames, false).moving) frames++;
    expect(frames).toBeGreaterThan(10);
    expect(st.bars.every((h) => Math.abs(h - BAR_REST) <= 0.01)).toBe(true);
  });

  it('fades a sample in over 20 ms and out over its last 0.7 s', () => {
    expect(envelopePoints(10, 1.78)).toEqual([
      { at: 10, value: 0 },
      { at: 10.02, value: 0.5 },
      { at: 10 + 1.78 - 0.7, value: 0.5 },
      { at: 11.78, value: 0 },
    ]);
    // a very short recording still holds the level for 30 ms
    expect(envelopePoints(0, 0.5)[2]!.at).toBeCloseTo(0.03, 12);
  });
});

describe('the ear test', () => {
  it('is silent at both ends and never louder than its envelope', () => {
    const n = 22050;
    const s = earTestSamples(n, () => 1);
    expect(s[0]).toBe(0);
    expect(Math.abs(s[n - 1]!)).toBeLessThan(0.01);
    // a constant input settles at 1: the envelope's peak of 6 in the middle
    expect(s[n / 2]!).toBeCloseTo(6, 2);
    for (let k = 0; k < n; k += 97) expect(Math.abs(s[k]!)).toBeLessThanOrEqual(6 * Math.sin((Math.PI * k) / n) + 1e-6);
  });
});
