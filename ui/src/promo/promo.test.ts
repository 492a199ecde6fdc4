import { describe, expect, it } from 'vitest';
import { colorMatrixValues, gammaTransfer, pictureColorMatrix, PICTURE_PRESETS } from './pictureFilters';
import { pointerPosition, sweepPosition } from './sweep';

const preset = (id: string) => PICTURE_PRESETS.find((p) => p.id === id)!;

describe('picture filters', () => {
  it('writes the winter filter`s matrix as rounded in the filter', () => {
    expect(colorMatrixValues(pictureColorMatrix(preset('winter')))).toBe(
      '1.58686 -0.09414 -0.41202 0.00000 -0.03535 ' +
        '-0.17132 1.17646 0.07556 0.00000 -0.03535 ' +
        '0.20312 -0.66989 1.54747 0.00000 -0.03535 0 0 0 1 0',
    );
    expect(gammaTransfer(preset('winter'))).toEqual({ amplitude: 1, exponent: 1 });
  });

  it('leaves every step neutral for missing or zero values', () => {
    const m = pictureColorMatrix({});
    const id = [0, 1, 2, 3].map((i) => [0, 1, 2, 3].map((j) => (i === j ? 1 : 0)));
    m.forEach((row, i) => row.forEach((v, j) => expect(v).toBeCloseTo(id[i]![j]!, 12)));
    expect(pictureColorMatrix({ brightness: 0, contrast: 0, saturation: 0, vibrance: 0, hue: 0 })).toEqual(m);
  });

  it.each([
    [{ exposure: 4, gamma: 2 }, 2 ** 0.04, 1 / 1.02],
    [{ gamma: 500 }, 1, 1 / 3],
    [{ gamma: -95 }, 1, 1 / 0.2],
  ])('gamma transfer of %j', (v, amplitude, exponent) => {
    const t = gammaTransfer(v);
    expect(t.amplitude).toBeCloseTo(amplitude, 12);
    expect(t.exponent).toBeCloseTo(exponent, 12);
  });

  it('keeps brightness and contrast from turning the picture negative', () => {
    const m = pictureColorMatrix({ brightness: -300, contrast: -300 });
    expect(m[0]![0]).toBeCloseTo(0.1 * 0.1, 12);
  });
});

describe('comparison sweep', () => {
  it.each([
    [-1, null],
    [0, 50],
    [225, 39],
    [450, 28],
    [775, 50],
    [1100, 72],
    [1350, 61],
    [1600, 50],
    [5000, 50],
  ])('at %i ms the line is at %s %', (t, pos) => {
    const p = sweepPosition(t);
    if (pos === null) expect(p).toBeNull();
    else expect(p).toBeCloseTo(pos, 9);
  });

  it.each([
    [150, 100, 200, 25],
    [-50, 100, 200, 0],
    [400, 100, 200, 100],
    [10, 0, 0, 50],
  ])('a pointer at %i over a box at %i, %i wide, puts the line at %i %', (x, left, width, pos) => {
    expect(pointerPosition(x, left, width)).toBe(pos);
  });
});
