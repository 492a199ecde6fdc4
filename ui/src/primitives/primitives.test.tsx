// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, render } from '../testing/render';
import { FlipText, nextFlip } from './FlipText';
import { marqueeMetrics } from './Marquee';
import { Segmented, selectedIndex } from './Segmented';
import { Slider, sliderGeometry, snapValue } from './Slider';
import { Switch } from './Switch';
import { SwapText, swapLines } from './SwapText';

afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = '';
});

describe('FlipText', () => {
  it('aligns characters from the right: +2 to +2.5 flips "2" to "5" and the new "." and "2" in, upward', () => {
    const r = render(<FlipText value={2} text="+2" />);
    r.rerender(<FlipText value={2.5} text="+2.5" />);
    const chars = [...r.container.querySelectorAll('.flip-c')];
    expect(r.container.querySelector('.flip')!.getAttribute('aria-label')).toBe('+2.5');
    expect(chars.map((c) => c.querySelector('.flip-in')?.textContent ?? c.textContent)).toEqual(['+', '2', '.', '5']);
    // "+" stays, "2" is new at its place, "." is new, "5" replaces the old "2"
    expect(chars[0]!.querySelector('.flip-in')).toBeNull();
    expect(chars[3]!.querySelector('.flip-out')!.textContent).toBe('2');
    expect(chars[3]!.querySelector('.flip-in')!.className).toMatch(/^flip-in is-up( is-quick)?$/);
  });
  it('flips down for a smaller value and marks a space', () => {
    const r = render(<FlipText value={5} text="5 dB" />);
    r.rerender(<FlipText value={4} text="4 dB" />);
    expect(r.container.querySelector('.flip-in')!.className).toContain('is-down');
    expect(r.container.querySelectorAll('.flip-c.is-blank')).toHaveLength(1);
  });
  it('draws two changes within 250 ms as quick flips, slower ones not', () => {
    const m0 = { value: 0, text: '0', at: 0, dir: 'up' as const, quick: false };
    const m1 = nextFlip(m0, 1, '1', 1000);
    expect(m1.quick).toBe(false);
    expect(nextFlip(m1, 2, '2', 1200).quick).toBe(true);
    expect(nextFlip(m1, 2, '2', 1250).quick).toBe(false);
    expect(nextFlip(m1, 1, '1', 1100)).toBe(m1);
  });
  it('is always quick while its slider is dragged (still)', () => {
    const r = render(<FlipText value={0} text="0" still />);
    r.rerender(<FlipText value={1} text="1" still />);
    expect(r.container.querySelector('.flip-in')!.className).toContain('is-quick');
  });
});

describe('Slider', () => {
  it.each([
    [-3, -12, 6, 0.5, -3],
    [6.2, -12, 6, 0.5, 6],
    [6.5, -12, 6, 0.5, 6],
    [-2.75, -12, 6, 0.5, -2.5],
    [-2.76, -12, 6, 0.5, -3],
    [-0.2, -1, 1, 0.5, 0],
  ])('snaps %s in %s..%s by %s to %s', (x, min, max, step, expected) => {
    const v = snapValue(x, min, max, step);
    expect(v).toBe(expected);
    expect(Object.is(v, -0)).toBe(false);
  });
  it('draws a bipolar fill from the value to zero, a plain one from min', () => {
    const g = sliderGeometry(-6, -12, 6, true);
    expect(g.fillLeft).toBeCloseTo(6 / 18, 12);
    expect(g.fillLeft + g.fillWidth).toBeCloseTo(12 / 18, 12);
    expect(sliderGeometry(-6, -12, 6, false)).toMatchObject({ fillLeft: 0, fillWidth: 6 / 18 });
  });

  function mount(value: number) {
    const changes: number[] = [];
    const r = render(
      <Slider
        value={value}
        min={-12}
        max={6}
        step={0.5}
        reset={0}
        label="Громкость"
        format={(v) => `${v} dB`}
        onChange={(v) => changes.push(v)}
      />,
    );
    const track = r.container.querySelector<HTMLElement>('.slider-track')!;
    track.getBoundingClientRect = () => ({
      left: 100,
      width: 200,
      top: 0,
      height: 4,
      right: 300,
      bottom: 4,
      x: 100,
      y: 0,
      toJSON: () => ({}),
    });
    track.setPointerCapture = () => {};
    return { r, track, changes };
  }

  it('a click at the exact middle of the track gives -3', () => {
    const { track, changes } = mount(0);
    act(() => {
      track.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, clientX: 200, pointerId: 1, buttons: 1 }));
    });
    expect(changes).toEqual([-3]);
  });
  it('the wheel up at 6 stays 6; down steps; a double click resets; arrow keys step', () => {
    const top = mount(6);
    act(() => {
      top.track.dispatchEvent(new WheelEvent('wheel', { bubbles: true, deltaY: -100 }));
      top.track.dispatchEvent(new WheelEvent('wheel', { bubbles: true, deltaY: 100 }));
      top.track.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
      top.track.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, key: 'ArrowLeft' }));
      top.track.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, key: 'ArrowUp' }));
    });
    expect(top.changes).toEqual([6, 5.5, 0, 5.5, 6]);
  });
  it('exposes itself as a slider with its formatted value', () => {
    const { track } = mount(-1.5);
    expect(track.getAttribute('role')).toBe('slider');
    expect(track.getAttribute('aria-valuetext')).toBe('-1.5 dB');
    expect(track.getAttribute('aria-valuemin')).toBe('-12');
  });
});

describe('Switch', () => {
  it('reports the flipped state and marks itself on', () => {
    const got: boolean[] = [];
    const r = render(<Switch on label="Звук" onChange={(v) => got.push(v)} />);
    const b = r.container.querySelector('button')!;
    expect(b.className).toBe('switch is-on');
    expect(b.getAttribute('role')).toBe('switch');
    expect(b.getAttribute('aria-checked')).toBe('true');
    act(() => b.click());
    expect(got).toEqual([false]);
  });
});

describe('Segmented', () => {
  const items = [
    { v: 'a', label: 'A' },
    { v: 'b', label: 'B', badge: 3 },
  ];
  it('shows the first option when the value matches none, without reporting a change', () => {
    const onChange = vi.fn();
    const r = render(<Segmented items={items} value="zzz" onChange={onChange} label="Вид" className="seg-shelf" />);
    const group = r.container.querySelector<HTMLElement>('.seg')!;
    expect(group.className).toBe('seg seg-shelf');
    expect(group.style.getPropertyValue('--n')).toBe('2');
    expect(group.style.getPropertyValue('--i')).toBe('0');
    expect(r.container.querySelector('.seg-b-a')!.className).toBe('seg-b-a is-on');
    expect(onChange).not.toHaveBeenCalled();
    expect(selectedIndex(items, 'b')).toBe(1);
  });
  it('reports the clicked option and shows its badge', () => {
    const onChange = vi.fn();
    const r = render(<Segmented items={items} value="a" onChange={onChange} label="Вид" />);
    act(() => r.container.querySelector<HTMLButtonElement>('.seg-b-b')!.click());
    expect(onChange).toHaveBeenCalledWith('b');
    expect(r.container.querySelector('.seg-b-b .seg-badge')!.textContent).toBe('3');
  });
});

describe('Marquee', () => {
  it.each([
    [100, 100, false, 0, 3],
    [102, 100, false, -2, 3],
    [102.4, 100, true, -3, 3],
    [130, 100, true, -30, 2.2 + 30 / 28],
    [200, 100, true, -100, 2.2 + 100 / 28],
    [50, 100, false, 0, 3],
  ])('content %s in a box of %s', (content, box, over, shift, duration) => {
    const m = marqueeMetrics(content, box);
    expect(m.over).toBe(over);
    expect(m.shift).toBe(shift);
    expect(m.duration).toBeCloseTo(duration, 12);
  });
});

describe('SwapText', () => {
  it('keeps only the previous newest and the new line when changed twice within 750 ms', () => {
    vi.useFakeTimers();
    const r = render(<SwapText text="Один" />);
    expect(r.container.querySelector('.swap-line')!.className).toBe('swap-line');
    r.rerender(<SwapText text="Два" />);
    act(() => vi.advanceTimersByTime(300));
    r.rerender(<SwapText text="Три" />);
    const lines = () => [...r.container.querySelectorAll('.swap-line')].map((l) => [l.className, l.textContent]);
    expect(lines()).toEqual([
      ['swap-line is-out', 'Два'],
      ['swap-line is-in', 'Три'],
    ]);
    act(() => vi.advanceTimersByTime(749));
    expect(lines()).toHaveLength(2);
    act(() => vi.advanceTimersByTime(1));
    expect(lines()).toEqual([['swap-line is-in', 'Три']]);
    expect(r.container.querySelector('h1')!.getAttribute('aria-label')).toBe('Три');
  });
  it('splits letters with their index and turns spaces into no-break spaces', () => {
    const r = render(<SwapText text="A b" as="h2" className="title" />);
    const spans = [...r.container.querySelectorAll<HTMLElement>('h2.swap.title .swap-line > span')];
    expect(spans.map((s) => s.textContent)).toEqual(['A', '\u00a0', 'b']);
    expect(spans.map((s) => s.style.getPropertyValue('--i'))).toEqual(['0', '1', '2']);
  });
  it('leaves the lines alone when the newest already holds the text', () => {
    const lines = [{ text: 'x', id: 4 }];
    expect(swapLines(lines, 'x')).toBe(lines);
    expect(
      swapLines(
        [
          { text: 'a', id: 0 },
          { text: 'b', id: 1 },
        ],
        'c',
      ),
    ).toEqual([
      { text: 'b', id: 1 },
      { text: 'c', id: 2 },
    ]);
  });
});
