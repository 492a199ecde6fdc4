// A before/after comparison: the right picture shows right of a line that the user
// drags; a short sweep shows the way at first.

import { MoveHorizontal } from 'lucide-react';
import { useEffect, useRef, useState, type CSSProperties, type PointerEvent } from 'react';
import { pointerPosition, SWEEP_DELAY_MS, SWEEP_END_MS, sweepPosition } from './sweep';

export interface CompareSliderProps {
  before: string;
  after: string;
  afterFilter?: string;
  labels: readonly [string, string];
  holo?: boolean;
}

export function CompareSlider({ before, after, afterFilter, labels, holo = false }: CompareSliderProps) {
  const [pos, setPos] = useState(50);
  const [drag, setDrag] = useState(false);
  const taken = useRef(false);
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    taken.current = false;
    const began = performance.now() + SWEEP_DELAY_MS;
    let frame = requestAnimationFrame(function step(now: number) {
      if (taken.current) return;
      const y = now - began;
      const p = sweepPosition(y);
      if (p !== null) setPos(p);
      if (y < SWEEP_END_MS) frame = requestAnimationFrame(step);
    });
    return () => cancelAnimationFrame(frame);
  }, [before, after]);

  const follow = (e: PointerEvent) => {
    const r = box.current?.getBoundingClientRect();
    if (r) setPos(pointerPosition(e.clientX, r.left, r.width));
  };

  return (
    <div
      ref={box}
      className={`pl-cmp${drag ? ' is-drag' : ''}${holo ? ' is-holo' : ''}`}
      style={{ '--pos': `${pos}%` } as CSSProperties}
      data-pos={pos.toFixed(2)}
      onPointerDown={(e) => {
        taken.current = true;
        setDrag(true);
        try {
          e.currentTarget.setPointerCapture(e.pointerId);
        } catch {
          // a synthetic pointer cannot be captured; the drag still follows it over the box
        }
        follow(e);
      }}
      onPointerMove={(e) => {
        if (drag) follow(e);
      }}
      onPointerUp={() => setDrag(false)}
      onPointerCancel={() => setDrag(false)}
    >
      <img className="pl-cmp__img" src={before} alt="" draggable={false} />
      <div className="pl-cmp__after">
        <img
          className="pl-cmp__img"
          src={after}
          alt=""
          draggable={false}
          style={afterFilter ? { filter: afterFilter } : undefined}
        />
      </div>
      <div className="pl-cmp__line">
        <span className="pl-cmp__handle">
          <MoveHorizontal size={18} />
        </span>
      </div>
      <span className="pl-cmp__tag is-l">{labels[0]}</span>
      <span className="pl-cmp__tag is-r">{labels[1]}</span>
    </div>
  );
}
