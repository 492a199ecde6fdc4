import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defaultEqState, type EqState } from '../eq/model';
import { createConfigSender } from './applyConfig';
import { buildEngineConfig } from './engineConfig';

const at = (volume: number): EqState => ({ ...defaultEqState(), on: true, volume });

describe('applyConfig throttle', () => {
  let sent: { at: number; config: string }[];
  let inApp: boolean;
  let apply: (s: EqState) => void;

  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(0);
    sent = [];
    inApp = true;
    apply = createConfigSender({
      inApp: () => inApp,
      now: () => Date.now(),
      send: (config) => sent.push({ at: Date.now(), config }),
    });
    vi.advanceTimersByTime(1000); // a quiet spell since page start
  });
  afterEach(() => vi.useRealTimers());

  it("the very first change goes out at once, even right at the page's time origin", () => {
    const early: number[] = [];
    const fresh = createConfigSender({
      inApp: () => true,
      now: () => 10, // 10 ms after the time origin
      send: () => early.push(Date.now()),
    });
    fresh(at(0));
    expect(early).toHaveLength(1);
  });

  it('ten changes within 30 ms after a quiet spell give two sends: the first at once, the tenth 50 ms later', () => {
    for (let i = 0; i < 10; i++) {
      apply(at(-i));
      if (i < 9) vi.advanceTimersByTime(3);
    }
    expect(sent).toHaveLength(1);
    vi.advanceTimersByTime(100);
    expect(sent.map((s) => s.at)).toEqual([1000, 1050]);
    expect(sent[0]!.config).toBe(buildEngineConfig(at(0)));
    expect(sent[1]!.config).toBe(buildEngineConfig(at(-9)));
  });

  it('a long drag sends at most once per 50 ms and always ends with the last state', () => {
    for (let t = 0; t < 400; t += 10) {
      apply(at(-(t / 100)));
      vi.advanceTimersByTime(10);
    }
    vi.advanceTimersByTime(200);
    const gaps = sent.slice(1).map((s, i) => s.at - sent[i]!.at);
    expect(Math.min(...gaps)).toBeGreaterThanOrEqual(50);
    expect(sent.at(-1)!.config).toBe(buildEngineConfig(at(-3.9)));
  });

  it('sends nothing in preview mode', () => {
    inApp = false;
    apply(at(0));
    vi.advanceTimersByTime(500);
    expect(sent).toEqual([]);
  });
});
