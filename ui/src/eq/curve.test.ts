import { describe, expect, it } from 'vitest';
import { curvePath, freqToX, gainToY, yToGain } from './curve';
import { BAND_FREQUENCIES } from './model';

function points(line: string): [number, number][] {
  return line
    .slice(1)
    .split(' L')
    .map((p) => p.split(',').map(Number) as [number, number]);
}

describe('plot positions', () => {
  it('puts 20 Hz at 0 %, 20 kHz at 100 % and the bands where the plot shows them', () => {
    expect(freqToX(20)).toBe(0);
    expect(freqToX(20000)).toBeCloseTo(100, 12);
    expect(BAND_FREQUENCIES.map((f) => Number(freqToX(f).toFixed(1)))).toEqual([
      6.3, 16.4, 26.5, 36.6, 46.6, 56.6, 66.7, 76.7, 86.7, 96.8,
    ]);
  });
  it('maps +24, 0 and -24 dB to 10, 50 and 90 % from the top, and back', () => {
    expect([24, 0, -24].map((g) => gainToY(g))).toEqual([10, 50, 90]);
    expect(gainToY(6, 12)).toBe(30);
    expect(yToGain(10)).toBe(24);
    expect(yToGain(90)).toBe(-24);
  });
});

describe('curvePath', () => {
  it('draws a flat curve as 201 points on the middle line', () => {
    const { line, area } = curvePath(Array(10).fill(0), 1000, 300);
    const pts = line.slice(1).split(' L');
    expect(pts).toHaveLength(201);
    expect(pts.every((p) => p.endsWith(',150.0'))).toBe(true);
    expect(line.startsWith('M0.0,150.0 L5.0,150.0 L10.0,150.0 ')).toBe(true);
    expect(line.endsWith(' L995.0,150.0 L1000.0,150.0')).toBe(true);
    expect(area).toBe(`${line} L1000,300 L0,300 Z`);
  });
  it('writes the small shelf curves in their own size', () => {
    const { area } = curvePath(Array(10).fill(0), 100, 60);
    expect(area.startsWith('M0.0,30.0 L0.5,30.0')).toBe(true);
    expect(area.endsWith(' L100.0,30.0 L100,60 L0,60 Z')).toBe(true);
  });
  it('never overshoots next to a single raised band', () => {
    const gains = Array(10).fill(0);
    gains[5] = 12;
    const ys = points(curvePath(gains, 1000, 300).line).map(([, y]) => y);
    const top = (gainToY(12) / 100) * 300;
    const zero = (gainToY(0) / 100) * 300;
    for (const y of ys) {
      expect(y).toBeGreaterThanOrEqual(top - 0.05);
      expect(y).toBeLessThanOrEqual(zero + 0.05);
    }
    expect(Math.min(...ys)).toBeCloseTo(top, 1);
  });
  it('runs flat from the outer bands to both edges', () => {
    const gains = [6, 0, 0, 0, 0, 0, 0, 0, 0, -6];
    const pts = points(curvePath(gains, 1000, 300).line);
    const y6 = (gainToY(6) / 100) * 300;
    const yMinus6 = (gainToY(-6) / 100) * 300;
    expect(pts.filter(([x]) => x <= freqToX(31) * 10).every(([, y]) => Math.abs(y - y6) < 0.06)).toBe(true);
    expect(pts.filter(([x]) => x >= freqToX(16000) * 10).every(([, y]) => Math.abs(y - yMinus6) < 0.06)).toBe(true);
  });
  it('draws values beyond 1.2 times the range at that limit', () => {
    const { line } = curvePath(Array(10).fill(24), 1000, 300, 10);
    const limitY = ((gainToY(12, 10) / 100) * 300).toFixed(1);
    expect(
      line
        .slice(1)
        .split(' L')
        .every((p) => p.endsWith(`,${limitY}`)),
    ).toBe(true);
  });
});
