import { describe, expect, it } from 'vitest';
import { buildEngineConfig } from '../engine/engineConfig';
import { BUILT_IN_PRESETS, defaultEqState, finalPreamp, UNDO_DEPTH } from './model';
import { pickPreset, pushUndo, setBandGain, setGains, undo } from './operations';

const bass = BUILT_IN_PRESETS[0]!;
const heads = BUILT_IN_PRESETS[1]!;

describe('undo history', () => {
  it('keeps the newest 30: the 31st push drops the oldest', () => {
    let h: number[][] = [];
    for (let i = 0; i <= UNDO_DEPTH; i++) h = pushUndo(h, [i, 0, 0, 0, 0, 0, 0, 0, 0, 0]);
    expect(h).toHaveLength(30);
    expect(h[0]![0]).toBe(1);
    expect(h[29]![0]).toBe(30);
  });
  it('keeps copies, not the live list', () => {
    const gains = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10];
    const h = pushUndo([], gains);
    gains[0] = 99;
    expect(h[0]![0]).toBe(1);
  });
  it('undo on an empty history changes nothing', () => {
    const s = { ...defaultEqState(), preamp: -6 };
    const r = undo(s, []);
    expect(r.state).toBe(s);
    expect(r.history).toEqual([]);
  });
  it('undo restores the newest gains, recognises them, drops the preamp and leaves on alone', () => {
    const s = { ...defaultEqState(), on: false, preset: 'custom', gains: Array(10).fill(2), preamp: 3 };
    const r = undo(s, [[...heads.gains], Array(10).fill(1)]);
    expect(r.state.gains).toEqual(Array(10).fill(1));
    expect(r.state.preset).toBe('custom');
    expect(r.state.on).toBe(false);
    expect('preamp' in r.state).toBe(false);
    expect(r.history).toEqual([[...heads.gains]]);
    expect(undo(r.state, r.history).state.preset).toBe('heads');
  });
});

describe('curve edits', () => {
  it('setGains switches the sound on, recognises the preset and drops the preamp', () => {
    const s = { ...defaultEqState(), on: false, preamp: -6 };
    const own = [{ id: 'k9', gains: Array(10).fill(4) }];
    const next = setGains(s, Array(10).fill(4), own);
    expect(next).toMatchObject({ on: true, preset: 'mine:k9' });
    expect('preamp' in next).toBe(false);
  });
  it('setBandGain rounds the new gain to 0.5 dB and clamps it', () => {
    const s = defaultEqState();
    expect(setBandGain(s, 3, 1.3).gains[3]).toBe(1.5);
    expect(setBandGain(s, 3, 31).gains[3]).toBe(24);
    expect(setBandGain(s, 3, -0.2).gains).toEqual(bass.gains);
    expect(setBandGain(s, 3, -0.2).preset).toBe('bass');
  });
  it('editing a band of "heads" and back restores "heads" with the exact form and the automatic preamp', () => {
    let s = pickPreset(defaultEqState(), [], 'heads', heads.gains, heads.preamp).state;
    expect(finalPreamp(s)).toBe(10.1);
    s = setBandGain(s, 9, 10);
    expect(s.preset).toBe('custom');
    s = setBandGain(s, 9, 14.5);
    expect(s.preset).toBe('heads');
    expect('preamp' in s).toBe(false);
    expect(finalPreamp(s)).toBe(-21.5);
    expect(buildEngineConfig(s).match(/^Filter /gm)).toHaveLength(13);
  });
});

describe('pickPreset', () => {
  it('pushes the old gains, sets id, gains and preamp, and switches on', () => {
    const s = { ...defaultEqState(), gains: Array(10).fill(0), preset: 'custom' };
    const r = pickPreset(s, [], 'bass', bass.gains, bass.preamp);
    expect(r.history).toEqual([Array(10).fill(0)]);
    expect(r.state).toMatchObject({ on: true, preset: 'bass', gains: bass.gains, preamp: -6 });
    expect(r.state.gains).not.toBe(bass.gains);
  });
  it('an own preset comes without a preamp and removes an earlier one', () => {
    const s = { ...defaultEqState(), preamp: -6 };
    const r = pickPreset(s, [], 'mine:x', Array(10).fill(1));
    expect('preamp' in r.state).toBe(false);
  });
});
