// The navigation rail: the page buttons under a moving lens, the power switch and the
// settings button.

import { Power } from 'lucide-react';
import { useCallback, useLayoutEffect, useRef, useState, type CSSProperties, type RefObject } from 'react';
import { tr } from '../i18n/lang';
import { PAGES, RAIL_LABELS, type PageKey } from './pages';
import { createRestartableTimer, type RestartableTimer } from '../restartableTimer';

export interface LensPosition {
  top: number;
  bottom: number;
  dir: -1 | 0 | 1;
}

/** The lens's next place, or the same object when neither edge moved. */
export function nextLens(prev: LensPosition | null, top: number, bottom: number): LensPosition {
  if (prev && prev.top === top && prev.bottom === bottom) return prev;
  const dir = !prev || prev.top === top ? 0 : top > prev.top ? 1 : -1;
  return { top, bottom, dir };
}

export function useRailLens(page: PageKey, nav: RefObject<HTMLElement | null>): LensPosition | null {
  const [pos, setPos] = useState<LensPosition | null>(null);
  const measure = useCallback(() => {
    const el = nav.current;
    if (!el) return;
    const target = el.querySelector<HTMLElement>(`[data-id="${page}"]`);
    if (!target) return;
    const top = target.offsetTop;
    const bottom = el.clientHeight - top - target.offsetHeight;
    setPos((prev) => nextLens(prev, top, bottom));
  }, [page, nav]);

  // after every render
  useLayoutEffect(() => measure());

  useLayoutEffect(() => {
    window.addEventListener('resize', measure);
    let ro: ResizeObserver | undefined;
    if (typeof ResizeObserver !== 'undefined' && nav.current) {
      ro = new ResizeObserver(measure);
      ro.observe(nav.current);
    }
    let alive = true;
    document.fonts?.ready.then(
      () => {
        if (alive) measure();
      },
      () => {},
    );
    return () => {
      alive = false;
      window.removeEventListener('resize', measure);
      ro?.disconnect();
    };
  }, [measure, nav]);
  return pos;
}

export const COOL_MS = 650;
const coolTimers = new WeakMap<HTMLElement, RestartableTimer>();

/** Marks the button the pointer just left, for 650 ms (restarted by another leave). */
export function coolRailButton(el: HTMLElement): void {
  let timer = coolTimers.get(el);
  if (!timer) {
    timer = createRestartableTimer();
    coolTimers.set(el, timer);
  }
  el.classList.add('is-cool');
  timer.start(() => el.classList.remove('is-cool'), COOL_MS);
}

export interface RailProps {
  page: PageKey;
  onPage(page: PageKey): void;
  on: boolean;
  powerUsable: boolean;
  powerAnim: string;
  onPower(): void;
}

function Sparks() {
  return (
    <>
      <i className="rail-spark" />
      <i className="rail-spark" />
      <i className="rail-spark" />
    </>
  );
}

export function Rail({ page, onPage, on, powerUsable, powerAnim, onPower }: RailProps) {
  const nav = useRef<HTMLElement>(null);
  const lens = useRailLens(page, nav);
  const lensStyle: CSSProperties | undefined = lens ? { top: lens.top, bottom: lens.bottom } : { opacity: 0 };
  const lensDir = lens?.dir === 1 ? ' go-down' : lens?.dir === -1 ? ' go-up' : '';
  const settingsOn = page === 'settings';

  return (
    <aside className="rail">
      <nav ref={nav} className="rail-nav">
        <div className={`rail-lens${lensDir}`} style={lensStyle} aria-hidden="true" />
        {PAGES.filter((p) => p.key !== 'settings').map((p) => {
          const Icon = p.icon;
          const active = p.key === page;
          return (
            <button
              key={p.key}
              type="button"
              data-id={p.key}
              className={`rail-btn rail-${p.key}${active ? ' is-on' : ''}`}
              aria-label={p.title()}
              aria-current={active ? 'page' : undefined}
              onClick={() => onPage(p.key)}
              onPointerLeave={(e) => coolRailButton(e.currentTarget)}
            >
              <span className="rail-ic" key={active ? 'on' : 'off'}>
                <Icon size={21} strokeWidth={1.8} />
                <Sparks />
              </span>
              <span className="rail-label">{RAIL_LABELS[p.key]()}</span>
            </button>
          );
        })}
        <div className="rail-gap" />
        <button
          type="button"
          className={`rail-power${on ? ' is-on' : ''}${powerAnim}`}
          disabled={!powerUsable}
          aria-label={on ? tr('Выключить Aurvik', 'Turn Aurvik off') : tr('Включить Aurvik', 'Turn Aurvik on')}
          aria-pressed={on}
          onClick={onPower}
        >
          <span className="rail-power-dot">
            <Power size={17} strokeWidth={2.2} />
          </span>
          <span className="rail-meter" aria-hidden="true">
            <i />
            <i />
            <i />
            <i />
            <i />
          </span>
          <span className="rail-tip" role="tooltip">
            {on ? tr('Звук включён', 'Sound is on') : tr('Звук выключен', 'Sound is off')}
          </span>
        </button>
        <div className="rail-sep" />
        <button
          type="button"
          data-id="settings"
          className={`rail-btn rail-settings${settingsOn ? ' is-on' : ''}`}
          aria-label={tr('Настройки', 'Settings')}
          aria-current={settingsOn ? 'page' : undefined}
          onClick={() => onPage('settings')}
          onPointerLeave={(e) => coolRailButton(e.currentTarget)}
        >
          <span className="rail-ic" key={settingsOn ? 'on' : 'off'}>
            {(() => {
              const Icon = PAGES[3]!.icon;
              return <Icon size={21} strokeWidth={1.8} />;
            })()}
          </span>
          <span className="rail-label">{RAIL_LABELS.settings()}</span>
        </button>
      </nav>
    </aside>
  );
}
