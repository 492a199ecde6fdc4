// The moving parts of a preset card while its demo sample plays: 20 bars that follow
// the analyser, a level that lights the card, and a shock on a sudden hit.

export const SAMPLE_BARS = 20;
export const SAMPLE_LEVEL = 0.5;
export const BAR_REST = 0.62;
export const SHOCK_GAP_MS = 110;

export interface BarState {
  bars: number[];
  level: number;
  prevMean: number;
  lastShock: number;
}

export function restingBars(): BarState {
  return { bars: new Array<number>(SAMPLE_BARS).fill(BAR_REST), level: 0, prevMean: 0, lastShock: 0 };
}

/** Where bar `b` heads for: its analyser bin, or the rest height without an analyser. */
export function barTarget(data: ArrayLike<number> | null, b: number): number {
  if (!data) return BAR_REST;
  const i = Math.min(127, Math.round(1 + Math.pow(b / 19, 1.7) * 90));
  return 0.12 + Math.min(1, ((data[i] ?? 0) / 255) * 1.35) * 0.95;
}

export interface BarFrame {
  /** Whether bars or level still move. */
  moving: boolean;
  /** Whether the card's shock fires on this frame. */
  shock: boolean;
}

/**
 * Advances one card by a display frame. `data` is the analyser's frequency data or
 * null once the sample has ended; `now` is in ms.
 */
export function stepBars(st: BarState, data: ArrayLike<number> | null, now: number, reducedMotion: boolean): BarFrame {
  let moving = false;
  let sum = 0;
  for (let b = 0; b < SAMPLE_BARS; b++) {
    const target = barTarget(data, b);
    const h = st.bars[b]!;
    const rate = target > h ? 0.55 : data ? 0.2 : 0.09;
    const next = h + (target - h) * rate;
    st.bars[b] = next;
    if (Math.abs(next - BAR_REST) > 0.01) moving = true;
    sum += Math.max(0, next - 0.12);
  }
  const mean = data ? sum / SAMPLE_BARS : 0;
  st.level += (mean - st.level) * (mean > st.level ? 0.5 : 0.08);
  if (st.level > 0.004) moving = true;
  let shock = false;
  if (data) {
    if (mean - st.prevMean > 0.12 && now - st.lastShock > SHOCK_GAP_MS && !reducedMotion) {
      st.lastShock = now;
      shock = true;
    }
    st.prevMean = mean;
  }
  return { moving, shock };
}

/** The sample's gain: up to 0.5 in 20 ms, held, then down to 0 over the last 0.7 s. */
export function envelopePoints(start: number, duration: number): { at: number; value: number }[] {
  const end = start + duration;
  return [
    { at: start, value: 0 },
    { at: start + 0.02, value: SAMPLE_LEVEL },
    { at: Math.max(start + 0.03, end - 0.7), value: SAMPLE_LEVEL },
    { at: end, value: 0 },
  ];
}
