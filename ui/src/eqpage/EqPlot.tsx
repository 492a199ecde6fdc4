// The curve on its frequency plot, the ten band handles, the scale and the zones. The
// hovered and the grabbed band are the plot's own: a pointer over a handle draws the
// plot and nothing around it.

import {
  useEffect,
  useRef,
  useState,
  type KeyboardEvent,
  type MutableRefObject,
  type PointerEvent as ReactPointerEvent,
} from 'react';
import { curvePath, freqToX, gainToY, yToGain } from '../eq/curve';
import { BAND_FREQUENCIES, formatFrequency, ZONES } from '../eq/model';
import { nodeValueText, scaleValueText } from '../eq/pageText';
import { PLOT_HEIGHT, PLOT_WIDTH, useCurveTween } from '../eq/useCurveTween';
import { tr, trPair } from '../i18n/lang';
import { FlipText } from '../primitives';
import { SetupOverlay } from './SetupOverlay';

export const GRID_DB = [24, 12, 0, -12, -24];
export const WHEEL_STEP = 0.5;
export const NODE_ENTER_MS = 35;

export interface EqPlotProps {
  gains: readonly number[];
  drawn: readonly number[];
  direct: MutableRefObject<boolean>;
  motion: boolean;
  lit: boolean;
  needsSetup: boolean;
  missing: boolean;
  busy: boolean;
  failure: string | null;
  onConnect(): void;
  pushUndo(): void;
  setBandGain(band: number, gain: number): void;
}

/** The zone a frequency belongs to (from <= f < to), if any. */
export function zoneIndexOf(frequency: number): number {
  return ZONES.findIndex((z) => frequency >= z.from && frequency < z.to);
}

function gridLabel(db: number): string {
  return db > 0 ? `+${db}` : String(db);
}

export function EqPlot(props: EqPlotProps) {
  const { gains, drawn, lit, needsSetup } = props;
  const [hovered, setHovered] = useState<number | null>(null);
  const [grabbed, setGrabbed] = useState<number | null>(null);
  const plot = useRef<HTMLDivElement>(null);
  const latest = useRef(props);
  latest.current = props;
  useCurveTween(drawn, props.direct, props.motion, plot);
  const { line, area } = curvePath(drawn, PLOT_WIDTH, PLOT_HEIGHT);
  const active = grabbed ?? hovered;
  const activeZone = active === null ? -1 : zoneIndexOf(BAND_FREQUENCIES[active]!);

  const followDrag = useRef<(() => void) | null>(null);
  useEffect(() => () => followDrag.current?.(), []);

  // React's wheel listeners are passive; a handle must keep the wheel from scrolling the page.
  useEffect(() => {
    const el = plot.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      const node = (e.target as Element | null)?.closest?.('.node') as HTMLButtonElement | null;
      if (!node || node.disabled) return;
      const band = Number(node.dataset.band);
      const g = latest.current.gains[band];
      if (g === undefined) return;
      e.preventDefault();
      latest.current.setBandGain(band, g + (e.deltaY < 0 ? WHEEL_STEP : -WHEEL_STEP));
    };
    el.addEventListener('wheel', onWheel, { passive: false });
    return () => el.removeEventListener('wheel', onWheel);
  }, []);

  const startBandDrag = (band: number, e: ReactPointerEvent<HTMLButtonElement>) => {
    e.preventDefault();
    const el = plot.current;
    const rect = el?.getBoundingClientRect();
    if (!rect || rect.height <= 0) return;
    const top = rect.top;
    const height = rect.height;
    const setFromY = (y: number) => latest.current.setBandGain(band, yToGain(((y - top) / height) * 100));
    followDrag.current?.();
    props.pushUndo();
    setGrabbed(band);
    setFromY(e.clientY);
    const move = (ev: PointerEvent) => setFromY(ev.clientY);
    const end = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', end);
      window.removeEventListener('pointercancel', end);
      followDrag.current = null;
      setGrabbed(null);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', end);
    window.addEventListener('pointercancel', end);
    followDrag.current = end;
  };

  const bandKeyDown = (band: number, e: KeyboardEvent<HTMLButtonElement>) => {
    const g = gains[band] ?? 0;
    if (e.key === 'ArrowUp') {
      e.preventDefault();
      props.setBandGain(band, g + 0.5);
    } else if (e.key === 'ArrowDown') {
      e.preventDefault();
      props.setBandGain(band, g - 0.5);
    } else if (e.key === '0') {
      props.setBandGain(band, 0);
    }
  };

  return (
    <div className={`card stage${lit ? ' is-lit' : ''}`}>
      <div ref={plot} className="plot">
        {GRID_DB.map((db) => (
          <div key={db} className={`grid-h${db === 0 ? ' is-zero' : ''}`} style={{ top: `${gainToY(db)}%` }}>
            <span>{gridLabel(db)}</span>
          </div>
        ))}
        {BAND_FREQUENCIES.map((f) => (
          <div key={f} className="grid-v" style={{ left: `${freqToX(f)}%` }} />
        ))}
        <svg
          className="trace"
          viewBox={`0 0 ${PLOT_WIDTH} ${PLOT_HEIGHT}`}
          preserveAspectRatio="none"
          aria-hidden="true"
        >
          <defs>
            <linearGradient id="fill" x1="0" y1="0" x2="0" y2="1">
              <stop offset="0" stopColor="#fff" stopOpacity="0.2" />
              <stop offset="1" stopColor="#fff" stopOpacity="0" />
            </linearGradient>
          </defs>
          <path className="trace-area" d={area} fill="url(#fill)" />
          <path className="trace-glow" d={line} fill="none" vectorEffect="non-scaling-stroke" />
          <path className="trace-line" d={line} fill="none" vectorEffect="non-scaling-stroke" />
        </svg>
        {BAND_FREQUENCIES.map((f, i) => (
          <button
            key={f}
            type="button"
            role="slider"
            data-band={i}
            className={`node${grabbed === i ? ' is-grab' : ''}`}
            style={{
              left: `${freqToX(f)}%`,
              top: `${gainToY(drawn[i] ?? 0)}%`,
              animationDelay: `${i * NODE_ENTER_MS}ms`,
            }}
            aria-orientation="vertical"
            aria-valuemin={-24}
            aria-valuemax={24}
            aria-valuenow={gains[i] ?? 0}
            aria-label={`${formatFrequency(f)} ${tr('Гц', 'Hz')}`}
            disabled={needsSetup}
            onPointerEnter={() => setHovered(i)}
            onPointerLeave={() => setHovered(null)}
            onFocus={() => setHovered(i)}
            onBlur={() => setHovered(null)}
            onPointerDown={(e) => {
              if (e.button === 0) startBandDrag(i, e);
            }}
            onDoubleClick={() => props.setBandGain(i, 0)}
            onKeyDown={(e) => bandKeyDown(i, e)}
          >
            <span className="node-dot" />
            <span className="node-val">{nodeValueText(drawn[i] ?? 0)}</span>
          </button>
        ))}
      </div>
      <div className="scale">
        {BAND_FREQUENCIES.map((f, i) => {
          const g = gains[i] ?? 0;
          return (
            <div key={f} className="scale-b" style={{ left: `${freqToX(f)}%` }}>
              <span className={`scale-f${active === i ? ' is-on' : ''}`}>{formatFrequency(f)}</span>
              <span className={`scale-v${g !== 0 ? ' set' : ''}`}>
                <FlipText value={g} text={scaleValueText(g)} still={grabbed !== null} />
              </span>
            </div>
          );
        })}
      </div>
      <div className="zones">
        {ZONES.map((z, i) => (
          <div
            key={z.from}
            className={`zone${i === activeZone ? ' is-on' : ''}`}
            style={{ left: `${freqToX(z.from)}%`, width: `${freqToX(z.to) - freqToX(z.from)}%` }}
          >
            {trPair(z)}
          </div>
        ))}
      </div>
      {needsSetup && (
        <SetupOverlay missing={props.missing} busy={props.busy} failure={props.failure} onConnect={props.onConnect} />
      )}
    </div>
  );
}
