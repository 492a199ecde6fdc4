// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { act, render } from '../testing/render';
import { BUILT_IN_PRESETS, defaultEqState, type EqState } from './model';
import { useEqualizer, type Equalizer } from './useEqualizer';

function hold(own = [{ id: 'm1', gains: Array(10).fill(2) }], initial = defaultEqState) {
  const box: { eq?: Equalizer; renders: number } = { renders: 0 };
  function Probe() {
    box.renders++;
    box.eq = useEqualizer(initial, own);
    return null;
  }
  render(<Probe />);
  const eq = () => box.eq!;
  eq.renders = () => box.renders;
  return eq;
}

describe('useEqualizer', () => {
  it('marks band edits direct, pulses on preset picks, and undoes to the state before the press', () => {
    const eq = hold();
    const heads = BUILT_IN_PRESETS[1]!;
    act(() => eq().pickPreset('heads', heads.gains, heads.preamp));
    expect(eq().pulse).toBe(1);
    expect(eq().state).toMatchObject({ on: true, preset: 'heads', preamp: 10.1 });
    act(() => {
      eq().pushUndo(); // the press on a band handle
      eq().setBandGain(0, 2.2);
    });
    expect(eq().direct.current).toBe(true);
    expect(eq().state.gains[0]).toBe(2);
    expect(eq().state.preset).toBe('custom');
    act(() => eq().undo());
    expect(eq().state).toMatchObject({ preset: 'heads', gains: heads.gains });
    expect('preamp' in eq().state).toBe(false);
    act(() => eq().undo());
    expect(eq().state.gains).toEqual(BUILT_IN_PRESETS[0]!.gains);
    const before = eq().state;
    act(() => eq().undo());
    expect(eq().state).toBe(before);
  });
  it('follows the undo history with canUndo', () => {
    const eq = hold();
    expect(eq().canUndo).toBe(false);
    act(() => {
      eq().pushUndo();
      eq().setBandGain(3, 6);
    });
    expect(eq().canUndo).toBe(true);
    act(() => eq().setBandGain(3, 7)); // a key step adds no entry
    act(() => eq().undo());
    expect(eq().canUndo).toBe(false);
    expect(eq().state.gains[3]).toBe(0);
    act(() => eq().pickPreset('bass', BUILT_IN_PRESETS[0]!.gains, -6));
    expect(eq().canUndo).toBe(true);
  });
  it('commits nothing for a band move that rounds to the gain it already has', () => {
    const eq = hold([], () => ({
      ...defaultEqState(),
      on: true,
      preset: 'custom',
      gains: [0, 0, 0, 3, 0, 0, 0, 0, 0, 0],
    }));
    const before = eq().state;
    const renders = eq.renders();
    act(() => {
      eq().direct.current = false;
      for (const g of [3.1, 2.8, 3.2, 3]) eq().setBandGain(3, g);
    });
    expect(eq().state).toBe(before);
    expect(eq.renders()).toBe(renders);
    // the next change still glides: an edit that changed nothing leaves no direct mark
    expect(eq().direct.current).toBe(false);
    act(() => eq().setBandGain(3, 3.3));
    expect(eq().state.gains[3]).toBe(3.5);
    expect(eq.renders()).toBe(renders + 1);
  });
  it.each<[string, Partial<EqState>, (s: EqState) => boolean]>([
    ['switches the sound on', { on: false }, (s) => s.on],
    [
      "drops a preset's preamp",
      { preset: 'heads', gains: [...BUILT_IN_PRESETS[1]!.gains], preamp: 10.1 },
      (s) => !('preamp' in s),
    ],
  ])('still %s on a band move within the same rounded gain', (_what, from, changed) => {
    const eq = hold([], () => ({ ...defaultEqState(), on: true, ...from }));
    const band = eq().state.gains[2]!;
    act(() => eq().setBandGain(2, band + 0.1));
    expect(eq().state.gains[2]).toBe(band);
    expect(changed(eq().state)).toBe(true);
    expect(eq().direct.current).toBe(true);
  });
  it('recognises own presets when the curve is set by hand', () => {
    const eq = hold();
    act(() => eq().setGains(Array(10).fill(2)));
    expect(eq().state.preset).toBe('mine:m1');
    expect(eq().direct.current).toBe(false);
  });
});
