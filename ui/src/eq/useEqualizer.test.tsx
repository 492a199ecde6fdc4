// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { act, render } from '../testing/render';
import { BUILT_IN_PRESETS, defaultEqState } from './model';
import { useEqualizer, type Equalizer } from './useEqualizer';

function hold(own = [{ id: 'm1', gains: Array(10).fill(2) }]) {
  const box: { eq?: Equalizer } = {};
  function Probe() {
    box.eq = useEqualizer(defaultEqState, own);
    return null;
  }
  render(<Probe />);
  return () => box.eq!;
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
  it('recognises own presets when the curve is set by hand', () => {
    const eq = hold();
    act(() => eq().setGains(Array(10).fill(2)));
    expect(eq().state.preset).toBe('mine:m1');
    expect(eq().direct.current).toBe(false);
  });
});
