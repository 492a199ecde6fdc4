// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, render } from '../testing/render';
import { BootSplash, bootTicks } from './BootSplash';
import { coolRailButton } from './Rail';

let play: ReturnType<typeof vi.fn>;
beforeEach(() => {
  vi.useFakeTimers();
  // the mark stays "loading" unless a test says otherwise
  play = vi.fn(() => new Promise<void>(() => {}));
  HTMLMediaElement.prototype.play = play as unknown as HTMLMediaElement['play'];
});
afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = '';
});

function mount() {
  const done = vi.fn();
  const r = render(<BootSplash onDone={done} />);
  const boot = () => r.container.querySelector('.boot')!;
  return { done, boot, video: () => r.container.querySelector('video')! };
}

describe('BootSplash', () => {
  it('without a playing mark leaves at 2.7 s and is done at 3.22 s', () => {
    const { done, boot } = mount();
    expect(play).toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(2699));
    expect(boot().className).toBe('boot');
    act(() => vi.advanceTimersByTime(1));
    expect(boot().className).toBe('boot is-leaving');
    act(() => vi.advanceTimersByTime(519));
    expect(done).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(done).toHaveBeenCalledTimes(1);
  });

  it.each(['plays', 'fails'])('when the mark %s at 0.3 s it leaves at 2.05 s and is done at 2.57 s', async (how) => {
    if (how === 'fails') {
      let reject: (e: unknown) => void = () => {};
      play.mockImplementation(() => new Promise<void>((_, r) => (reject = r)));
      const { done, boot } = mount();
      await act(async () => {
        vi.advanceTimersByTime(300);
        reject(new Error('NotAllowedError'));
      });
      expect(boot().className).toBe('boot is-on');
      act(() => vi.advanceTimersByTime(1749));
      expect(boot().className).toBe('boot is-on');
      act(() => vi.advanceTimersByTime(1));
      expect(boot().className).toBe('boot is-on is-leaving');
      act(() => vi.advanceTimersByTime(520));
      expect(done).toHaveBeenCalledTimes(1);
      return;
    }
    const { done, boot, video } = mount();
    act(() => vi.advanceTimersByTime(300));
    act(() => {
      video().dispatchEvent(new Event('playing'));
    });
    // a second "playing" (after a stall) does not push the end further out
    act(() => vi.advanceTimersByTime(1000));
    act(() => {
      video().dispatchEvent(new Event('playing'));
    });
    act(() => vi.advanceTimersByTime(749));
    expect(boot().className).toBe('boot is-on');
    act(() => vi.advanceTimersByTime(1));
    expect(boot().className).toBe('boot is-on is-leaving');
    act(() => vi.advanceTimersByTime(519));
    expect(done).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(done).toHaveBeenCalledTimes(1);
  });

  // The frame as the web view draws it, 35 x 35: its corner's alpha and whether a bar shows.
  const frames = {
    'an opaque corner': { corner: 255, bar: 255 },
    'a clear corner round a bar': { corner: 0, bar: 255 },
    'nothing drawn yet': { corner: 0, bar: 0 },
  };
  it.each([
    ['an opaque corner', 'playing', 'still'],
    ['an opaque corner', 'loadeddata', 'still'],
    ['a clear corner round a bar', 'playing', 'video'],
    ['nothing drawn yet', 'playing', 'unsure'],
    ['nothing drawn yet', 'ended', 'still'],
  ] as const)('with %s on "%s", the mark is the %s one', (frame, event, shown) => {
    const { corner, bar } = frames[frame];
    const px = new Uint8ClampedArray(35 * 35 * 4);
    px[3] = corner;
    px[(17 * 35 + 17) * 4 + 3] = bar;
    const drawImage = vi.fn();
    const getContext = vi
      .spyOn(HTMLCanvasElement.prototype, 'getContext')
      .mockImplementation(
        () => ({ drawImage, getImageData: () => ({ data: px }) }) as unknown as CanvasRenderingContext2D,
      );
    const pause = vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => {});
    try {
      const { boot, video } = mount();
      Object.defineProperty(video(), 'readyState', { value: 4 });
      act(() => {
        video().dispatchEvent(new Event(event));
      });
      expect(drawImage).toHaveBeenCalledWith(video(), 0, 0, 35, 35);
      const img = boot().querySelector<HTMLImageElement>('img.boot-mark');
      expect(img !== null).toBe(shown === 'still');
      expect(video().hidden).toBe(shown === 'still');
      expect(video().classList.contains('is-unsure')).toBe(shown === 'unsure');
      if (shown === 'still') {
        // the still logo counts as the mark playing
        expect(boot().className).toBe('boot is-on');
        expect(img!.src.startsWith('data:image/png')).toBe(true);
        expect(pause).toHaveBeenCalled();
      }
    } finally {
      getContext.mockRestore();
      pause.mockRestore();
    }
  });

  it('lets go of its mark when it has gone', () => {
    const load = vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => {});
    const r = render(<BootSplash onDone={vi.fn()} />);
    const v = r.container.querySelector('video')!;
    expect(v.getAttribute('src')).toBeTruthy();
    r.unmount();
    expect(v.getAttribute('src')).toBeNull();
    expect(load).toHaveBeenCalled();
    load.mockRestore();
  });

  it('draws 56 ticks with their angle, delay, phase and height', () => {
    const ticks = bootTicks();
    expect(ticks).toHaveLength(56);
    expect(ticks[0]).toEqual({ '--a': '0deg', '--d': '0s', '--p': '0.00s', '--h': '0.45' });
    expect(ticks[3]).toEqual({ '--a': '19.2857deg', '--d': '0.0375s', '--p': '-0.19s', '--h': '0.69' });
    // (g × 0.53) mod 1.4 wraps: g = 5 gives 2.65 mod 1.4 = 1.25
    expect(ticks[5]!['--p']).toBe('-1.25s');
    const { boot } = mount();
    const i = boot().querySelectorAll<HTMLElement>('.boot-ring > i');
    expect(i).toHaveLength(56);
    expect(i[3]!.style.getPropertyValue('--a')).toBe('19.2857deg');
    expect([...boot().querySelectorAll<HTMLElement>('.boot-name > span')].map((s) => s.textContent).join('')).toBe(
      'Aurvik',
    );
  });
});

describe('coolRailButton', () => {
  it('cools a button for 650 ms, restarted by another leave', () => {
    const b = document.createElement('button');
    coolRailButton(b);
    vi.advanceTimersByTime(600);
    coolRailButton(b);
    vi.advanceTimersByTime(600);
    expect(b.classList.contains('is-cool')).toBe(true);
    vi.advanceTimersByTime(50);
    expect(b.classList.contains('is-cool')).toBe(false);
  });
});
