// A horizontal slider: drag, click, wheel, arrow keys, double click to reset.

import { useRef, useState, type KeyboardEvent, type PointerEvent, type ReactNode, type WheelEvent } from 'react';
import { FlipText } from './FlipText';

/** Nearest step (a half goes up), clamped to the range. */
export function snapValue(x: number, min: number, max: number, step: number): number {
  const v = step * Math.floor(x / step + 0.5);
  const c = Math.min(max, Math.max(min, v));
  return c === 0 ? 0 : c;
}

/** Fill from the zero point (bipolar) or from min, to the value; fractions 0..1. */
export function sliderGeometry(value: number, min: number, max: number, bipolar: boolean) {
  const span = max - min;
  const clamp = (f: number) => Math.min(1, Math.max(0, f));
  const fraction = span > 0 ? clamp((value - min) / span) : 0;
  const zero = bipolar && span > 0 ? clamp((0 - min) / span) : 0;
  return { fraction, fillLeft: Math.min(fraction, zero), fillWidth: Math.abs(fraction - zero) };
}

export interface SliderProps {
  value: number;
  min: number;
  max: number;
  step: number;
  onChange(value: number): void;
  reset: number;
  bipolar?: boolean;
  label: string;
  icon?: ReactNode;
  format(value: number): string;
}

export function Slider({ value, min, max, step, onChange, reset, bipolar = false, label, icon, format }: SliderProps) {
  const track = useRef<HTMLDivElement>(null);
  const [drag, setDrag] = useState(false);
  const snap = (x: number) => snapValue(x, min, max, step);

  const follow = (clientX: number) => {
    const el = track.current;
    if (!el) return;
    const r = el.getBoundingClientRect();
    if (r.width <= 0) return;
    onChange(snap(min + ((clientX - r.left) / r.width) * (max - min)));
  };

  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    e.preventDefault();
    try {
      e.currentTarget.setPointerCapture(e.pointerId);
    } catch {
      // capture is a nicety; the drag still follows moves over the track
    }
    setDrag(true);
    follow(e.clientX);
  };
  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    if (drag && e.buttons !== 0) follow(e.clientX);
  };
  const endDrag = () => setDrag(false);
  const onWheel = (e: WheelEvent<HTMLDivElement>) => {
    onChange(snap(e.deltaY < 0 ? value + step : value - step));
  };
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key === 'ArrowRight' || e.key === 'ArrowUp') {
      e.preventDefault();
      onChange(snap(value + step));
    } else if (e.key === 'ArrowLeft' || e.key === 'ArrowDown') {
      e.preventDefault();
      onChange(snap(value - step));
    }
  };

  const g = sliderGeometry(value, min, max, bipolar);
  const text = format(value);
  return (
    <div className={`slider${drag ? ' is-drag' : ''}`}>
      <div className="slider-top">
        {icon}
        <span>{label}</span>
        <FlipText value={value} text={text} still={drag} />
      </div>
      <div
        ref={track}
        className="slider-track"
        role="slider"
        tabIndex={0}
        aria-label={label}
        aria-valuemin={min}
        aria-valuemax={max}
        aria-valuenow={value}
        aria-valuetext={text}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={endDrag}
        onPointerCancel={endDrag}
        onLostPointerCapture={endDrag}
        onDoubleClick={() => onChange(reset)}
        onWheel={onWheel}
        onKeyDown={onKeyDown}
      >
        <div className="slider-fill" style={{ left: `${g.fillLeft * 100}%`, width: `${g.fillWidth * 100}%` }} />
        <div className="slider-thumb" style={{ left: `${g.fraction * 100}%` }} />
      </div>
    </div>
  );
}
