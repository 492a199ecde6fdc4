// @vitest-environment happy-dom
import { useRef } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, render } from '../testing/render';
import { curvePath, gainToY } from './curve';
import { useCurveTween } from './useCurveTween';

function Plot({ gains, direct, motion }: { gains: number[]; direct: { current: boolean }; motion: boolean }) {
  const plot = useRef<HTMLDivElement>(null);
  const drawn = useCurveTween(gains, direct, motion, plot);
  const { line, area } = curvePath(drawn, 1000, 300);
  return (
    <div ref={plot}>
      <svg className="trace">
        <path className="trace-area" d={area} />
        <path className="trace-line" d={line} />
      </svg>
      {drawn.map((g, i) => (
        <div key={i} className="node" style={{ top: `${gainToY(g)}%` }} />
      ))}
    </div>
  );
}

const flat = Array(10).fill(0);
const up = Array(10).fill(12);
const lineOf = (c: HTMLElement) => c.querySelector('.trace-line')!.getAttribute('d');
const areaOf = (c: HTMLElement) => c.querySelector('.trace-area')!.getAttribute('d');
const nodeTop = (c: HTMLElement) => c.querySelector<HTMLElement>('.node')!.style.top;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'performance', 'setTimeout'] });
});
afterEach(() => vi.useRealTimers());

describe('curve glide', () => {
  it('starts from the previous curve and reaches the new one after 520 ms', () => {
    const direct = { current: false };
    const r = render(<Plot gains={flat} direct={direct} motion />);
    r.rerender(<Plot gains={up} direct={direct} motion />);
    expect(lineOf(r.container)).toBe(curvePath(flat, 1000, 300).line);
    expect(nodeTop(r.container)).toBe('50%');
    act(() => vi.advanceTimersByTime(260));
    const mid = Number(nodeTop(r.container).replace('%', ''));
    expect(mid).toBeLessThan(50);
    expect(mid).toBeGreaterThan(gainToY(12));
    act(() => vi.advanceTimersByTime(400));
    expect(lineOf(r.container)).toBe(curvePath(up, 1000, 300).line);
    expect(areaOf(r.container)).toBe(curvePath(up, 1000, 300).area);
    expect(nodeTop(r.container)).toBe(`${gainToY(12)}%`);
  });

  it('skips the glide for a direct change and clears the mark', () => {
    const direct = { current: false };
    const r = render(<Plot gains={flat} direct={direct} motion />);
    direct.current = true;
    r.rerender(<Plot gains={up} direct={direct} motion />);
    expect(lineOf(r.container)).toBe(curvePath(up, 1000, 300).line);
    expect(direct.current).toBe(false);
  });

  it('skips the glide with the Animations preference off', () => {
    const direct = { current: false };
    const r = render(<Plot gains={flat} direct={direct} motion={false} />);
    r.rerender(<Plot gains={up} direct={direct} motion={false} />);
    expect(lineOf(r.container)).toBe(curvePath(up, 1000, 300).line);
  });

  it('a change during a glide starts from the previous target, not the midway curve', () => {
    const direct = { current: false };
    const down = Array(10).fill(-12);
    const r = render(<Plot gains={flat} direct={direct} motion />);
    r.rerender(<Plot gains={up} direct={direct} motion />);
    act(() => vi.advanceTimersByTime(200));
    r.rerender(<Plot gains={down} direct={direct} motion />);
    expect(lineOf(r.container)).toBe(curvePath(up, 1000, 300).line);
  });
});
