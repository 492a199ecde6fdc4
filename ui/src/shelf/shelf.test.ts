import { describe, expect, it } from 'vitest';
import { miniRange } from './MiniCurve';
import { tileKeys } from './OwnPresetTiles';
import { initialShelfTab } from './PresetShelf';
import {
  cardOutline,
  cardWidth,
  COMPACT_BELOW,
  hubBarHeights,
  hubBars,
  hubTarget,
  outlineAngles,
  outlineKeyframes,
  presetCardPath,
  roundedPolygonPath,
} from './switcherGeometry';

describe('switcher geometry', () => {
  it('a switcher narrower than 826 px has cards narrower than 360 px', () => {
    expect(cardWidth(826)).toBe(360);
    expect(cardWidth(825) < COMPACT_BELOW).toBe(true);
    expect(cardWidth(40)).toBe(0);
  });
  it('notches the left card toward the hub and mirrors the right one', () => {
    expect(cardOutline(200, 'l')).toEqual([
      [0, 0],
      [160, 0],
      [200, 41],
      [200, 71],
      [160, 112],
      [0, 112],
    ]);
    expect(cardOutline(200, 'r').map(([x]) => x)).toEqual([200, 40, 0, 0, 40, 200]);
  });
  it('rounds each corner by its radius, cut to half the shorter side', () => {
    const square: [number, number][] = [
      [0, 0],
      [10, 0],
      [10, 10],
      [0, 10],
    ];
    expect(roundedPolygonPath(square, [2, 20, 0, 2])).toBe(
      'M0.0 2.0Q0 0 2.0 0.0L5.0 0.0Q10 0 10.0 5.0L10.0 10.0Q10 10 10.0 10.0L2.0 10.0Q0 10 0.0 8.0Z',
    );
    const d = presetCardPath(300, 'l');
    expect(d.startsWith('M0.0 20.0Q0 0 20.0 0.0L246.0 0.0Q260 0 ')).toBe(true);
    expect(d.endsWith('Z')).toBe(true);
  });
  it('samples the first preset for the hub bars and reverses them for the second', () => {
    const bass = [5, 10.5, 6.5, 0, -4, -2, -1, 1, 3, 4.5];
    const h = hubBarHeights(bass, false);
    // position 1.5 lies halfway between 10.5 and 6.5: 8.5 → 0.32 + 12.5/24 = 0.84
    expect(h[1]).toBeCloseTo(0.32 + 12.5 / 24, 12);
    expect(h[0]).toBeCloseTo(0.32 + 9 / 24, 12);
    expect(h[6]).toBeCloseTo(0.32 + 8.5 / 24, 12);
    expect(hubBarHeights(bass, true)).toEqual([...h].reverse());
    expect(hubBarHeights([-24, -24, -24, -24, -24, -24, -24, -24, -24, -24], false)).toEqual(Array(7).fill(0.2));
    expect(hubBarHeights([24, 24, 24, 24, 24, 24, 24, 24, 24, 24], false)).toEqual(Array(7).fill(1));
    expect(hubBarHeights(undefined, false)).toEqual(Array(7).fill(0.42));
  });
  it('fades the bars away from the current side and staggers them toward it', () => {
    const first = hubBars(undefined, 'first');
    expect(first.map((b) => b.opacity)).toEqual(['1.00', '0.88', '0.76', '0.64', '0.52', '0.40', '0.28']);
    expect(first.map((b) => b.delayMs)).toEqual([270, 225, 180, 135, 90, 45, 0]);
    const second = hubBars(undefined, 'second');
    expect(second.map((b) => b.opacity)).toEqual(['0.28', '0.40', '0.52', '0.64', '0.76', '0.88', '1.00']);
    expect(second.map((b) => b.delayMs)).toEqual([0, 45, 90, 135, 180, 225, 270]);
    expect(hubBars(undefined, 'none').every((b) => b.opacity === '1' && b.scale === '0.420')).toBe(true);
  });
  it('the hub picks the second while the first is current, else the first', () => {
    expect(hubTarget(['bass', 'heads'], true)).toBe('heads');
    expect(hubTarget(['bass', 'heads'], false)).toBe('bass');
    expect(hubTarget(['bass'], true)).toBeUndefined();
    expect(hubTarget(['bass'], false)).toBe('bass');
    expect(hubTarget([], false)).toBeUndefined();
  });
  it('unwraps the running angles and runs them forward', () => {
    // around a 200-wide card centred at (100, 56): up, right, down, left, up again
    const pts: [number, number][] = [
      [100, 0],
      [200, 56],
      [100, 112],
      [0, 56],
      [100, 0.001],
    ];
    const a = outlineAngles(pts, 200);
    expect(a.map((x) => Math.round(x))).toEqual([0, 90, 180, 270, 360]);
    const backwards = outlineAngles([...pts].reverse(), 200);
    expect(backwards[0]!).toBeLessThan(backwards[backwards.length - 1]!);
    expect(outlineKeyframes([0, 90.006])).toEqual(['-358.00deg', '-267.99deg']);
  });
});

describe('own presets on the shelf', () => {
  it('opens on Mine for an own preset', () => {
    expect(initialShelfTab('mine:abc')).toBe('mine');
    expect(initialShelfTab('bass')).toBe('rust');
    expect(initialShelfTab('custom')).toBe('rust');
  });
  it('keys tiles uniquely when stored presets share an id', () => {
    const p = (id: string) => ({ id, name: id, gains: [], hue: 0 });
    expect(tileKeys([p('a'), p(''), p('a'), p('a')])).toEqual(['id:a', 'id:', 'id:a#1', 'id:a#2']);
  });
  it('scales a small curve to at least 4 dB, with a quarter of headroom', () => {
    expect(miniRange([1, -2, 0])).toBe(5);
    expect(miniRange([10, -16])).toBe(20);
  });
});
