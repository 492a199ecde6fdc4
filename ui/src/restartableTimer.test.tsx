// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createRestartableTimer, useRestartableTimer, type RestartableTimer } from './restartableTimer';
import { cleanup, render } from './testing/render';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('restartable timer', () => {
  it.each([
    { what: 'a second start replaces the first run', steps: ['a', 200, 'b', 300], ran: ['b'] },
    { what: 'a run waits its whole time from its own start', steps: ['a', 200, 'b', 299], ran: [] },
    { what: 'cancel drops the pending run', steps: ['a', 100, 'cancel', 500], ran: [] },
    { what: 'a run that happened is not repeated', steps: ['a', 300, 300], ran: ['a'] },
  ])('$what', ({ steps, ran }) => {
    const t = createRestartableTimer();
    const runs: string[] = [];
    for (const s of steps) {
      if (typeof s === 'number') vi.advanceTimersByTime(s);
      else if (s === 'cancel') t.cancel();
      else t.start(() => runs.push(s), 300);
    }
    expect(runs).toEqual(ran);
  });

  it('ends with the component that holds it', () => {
    let timer: RestartableTimer | null = null;
    const Holder = () => {
      timer = useRestartableTimer();
      return null;
    };
    const runs: number[] = [];
    const r = render(<Holder />);
    const first = timer!;
    r.rerender(<Holder />);
    expect(timer).toBe(first);
    timer!.start(() => runs.push(1), 300);
    r.unmount();
    vi.advanceTimersByTime(1000);
    expect(runs).toEqual([]);
  });
});
