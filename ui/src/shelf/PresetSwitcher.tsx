// The built-in presets on two notched cards around a hub that flips between them.

import {
  memo,
  startTransition,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type ReactNode,
  type RefObject,
} from 'react';
import { tr } from '../i18n/lang';
import { playOnce } from '../shell/motion';
import { RunningOutline } from './RunningOutline';
import {
  CARD_HEIGHT,
  cardWidth,
  COMPACT_BELOW,
  DOTS_TOP,
  HUB_TOP,
  hubBars,
  hubTarget,
  presetCardPath,
  SWITCHER_HEIGHT,
  type Current,
} from './switcherGeometry';

export interface SwitcherPreset {
  id: string;
  name: string;
  note: string;
  gains: readonly number[];
  preamp?: number;
  icon: ReactNode;
}

export interface PresetSwitcherProps {
  presets: readonly SwitcherPreset[];
  current: string;
  disabled: boolean;
  onPick(preset: SwitcherPreset): void;
}

function useWidth(): [RefObject<HTMLDivElement | null>, number | null] {
  const ref = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState<number | null>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const measure = () => {
      const w = el.clientWidth;
      setWidth((old) => (w > 0 ? (old === w ? old : w) : old));
    };
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);
  return [ref, width];
}

export const PresetSwitcher = memo(function PresetSwitcher({
  presets,
  current,
  disabled,
  onPick,
}: PresetSwitcherProps) {
  const [cur, setCur] = useState(current);
  const [box, width] = useWidth();
  const flash = useRef<HTMLSpanElement>(null);
  const flashAnim = useRef<Animation | null>(null);
  const shown = useRef(false);

  useEffect(() => setCur(current), [current]);

  useEffect(() => {
    if (!shown.current) {
      shown.current = true;
      return;
    }
    const el = flash.current;
    flashAnim.current?.cancel();
    flashAnim.current =
      playOnce(
        el,
        [
          { transform: 'scale(0.9)', opacity: 1 },
          { transform: 'scale(1.6)', opacity: 0 },
        ],
        { duration: 650, easing: 'ease-out' },
      ) ?? null;
  }, [cur]);

  const cards = presets.slice(0, 2);
  const first = cards[0];
  const second = cards[1];
  const state: Current = first && cur === first.id ? 'first' : second && cur === second.id ? 'second' : 'none';
  const target = hubTarget(cards, state === 'first');
  const bars = hubBars(first?.gains, state);
  const W = width === null ? null : cardWidth(width);

  const pick = (p: SwitcherPreset) => {
    setCur(p.id);
    startTransition(() => onPick(p));
  };

  const cls = `rp${W !== null && W < COMPACT_BELOW ? ' is-compact' : ''}${state !== 'none' ? ' has-on' : ''}`;
  const hubLabel = target ? tr(`Переключить на «${target.name}»`, `Switch to ${target.name}`) : undefined;

  return (
    <div ref={box} className={cls} style={{ height: SWITCHER_HEIGHT }}>
      {W !== null &&
        cards.map((p, i) => {
          const side = i === 0 ? 'l' : 'r';
          const d = presetCardPath(W, side);
          const on = p.id === cur;
          return (
            <div
              key={p.id}
              className={`rp-card is-${side}${on ? ' is-on' : ''}`}
              style={{ width: W, height: CARD_HEIGHT }}
            >
              <svg
                className="rp-tint"
                viewBox={`0 0 ${W} ${CARD_HEIGHT}`}
                width={W}
                height={CARD_HEIGHT}
                aria-hidden="true"
              >
                <defs>
                  <linearGradient id={`rp-fill-${p.id}`} x1="0" y1="0" x2="0" y2="1">
                    <stop offset="0" stopColor="#fff" stopOpacity="0.1" />
                    <stop offset="0.5" stopColor="#fff" stopOpacity="0.03" />
                    <stop offset="1" stopColor="#fff" stopOpacity="0.05" />
                  </linearGradient>
                </defs>
                <path d={d} />
              </svg>
              <button
                type="button"
                className="rp-hit"
                style={{ clipPath: `path('${d}')` }}
                aria-pressed={on}
                disabled={disabled}
                onClick={() => pick(p)}
              >
                <span className="rp-ic">{p.icon}</span>
                <span className="rp-text">
                  <b>{p.name}</b>
                  <span>{p.note}</span>
                </span>
              </button>
              <svg
                className="rp-top"
                viewBox={`0 0 ${W} ${CARD_HEIGHT}`}
                width={W}
                height={CARD_HEIGHT}
                aria-hidden="true"
              >
                <path className="rp-fill" d={d} fill={`url(#rp-fill-${p.id})`} />
                <path className="rp-stroke" d={d} fill="none" />
              </svg>
              {on && <RunningOutline width={W} path={d} />}
            </div>
          );
        })}
      <button
        type="button"
        className={`rp-hub${state === 'first' ? ' to-l' : state === 'second' ? ' to-r' : ''}`}
        style={{ top: HUB_TOP }}
        disabled={disabled || !target}
        aria-label={hubLabel}
        title={hubLabel}
        onClick={() => target && pick(target)}
      >
        <svg viewBox="0 0 100 100" aria-hidden="true">
          <circle className="rp-arc-track" cx="50" cy="50" r="44" />
          <circle className="rp-arc-main" cx="50" cy="50" r="44" pathLength={100} />
        </svg>
        <span ref={flash} className={`rp-flash ${state === 'first' ? 'is-l' : 'is-r'}`} />
        <span className="rp-hub-bars" aria-hidden="true">
          {bars.map((b, i) => (
            <i
              key={i}
              style={{ transform: `scaleY(${b.scale})`, opacity: b.opacity, transitionDelay: `${b.delayMs}ms` }}
            />
          ))}
        </span>
      </button>
      <div className="rp-dots" style={{ top: DOTS_TOP }} aria-hidden="true">
        {cards.map((p) => (
          <i key={p.id} className={p.id === cur ? 'is-on' : undefined} />
        ))}
      </div>
    </div>
  );
});
