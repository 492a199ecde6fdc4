// Colours of the background cloud: fixed looks for the built-in presets and the dim
// state, and a palette derived from any other curve (its loud bands pick the hues).

export type Rgb = readonly [number, number, number];
/** Dark ground, body, highlight, second colour. */
export type Palette = readonly [Rgb, Rgb, Rgb, Rgb];

export interface Mood {
  id: 'flat' | 'heads' | 'bass';
  colors: readonly [string, string, string];
}

export const MOODS: Readonly<Record<Mood['id'], Mood>> = {
  flat: { id: 'flat', colors: ['#24262f', '#5b5f6c', '#c9ccd6'] },
  heads: { id: 'heads', colors: ['#0a1450', '#4a7dff', '#eef6ff'] },
  bass: { id: 'bass', colors: ['#5a0726', '#ff3b3b', '#ffb347'] },
};

/** The hue in degrees that each of the ten bands lends the cloud. */
export const BAND_HUES: readonly number[] = [350, 8, 24, 40, 325, 298, 272, 245, 222, 202];

const GREY: Rgb = [0.5, 0.5, 0.5];

export function hslToRgb(h: number, s: number, l: number): Rgb {
  const a = s * Math.min(l, 1 - l);
  const f = (n: number) => {
    const k = (((n + h / 30) % 12) + 12) % 12;
    return l - a * Math.max(-1, Math.min(k - 3, 9 - k, 1));
  };
  return [f(0), f(8), f(4)];
}

let probe: CanvasRenderingContext2D | null | undefined;

/**
 * A CSS colour as 0..1 components, parsed by the browser itself: an unparsable text
 * gives black (the fill style keeps its earlier black), a translucent one or a page
 * without a 2D canvas gives grey.
 */
export function cssColorToRgb(text: string): Rgb {
  if (probe === undefined) {
    try {
      probe = document.createElement('canvas').getContext('2d');
    } catch {
      probe = null;
    }
  }
  if (!probe) return GREY;
  probe.fillStyle = '#000000';
  probe.fillStyle = text;
  const v = probe.fillStyle;
  const m = typeof v === 'string' ? /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(v) : null;
  if (!m) return GREY;
  return [parseInt(m[1]!, 16) / 255, parseInt(m[2]!, 16) / 255, parseInt(m[3]!, 16) / 255];
}

export function moodPalette(mood: Mood): Palette {
  const [a, b, c] = mood.colors.map(cssColorToRgb) as [Rgb, Rgb, Rgb];
  return [a, b, c, b];
}

function hueGap(a: number, b: number): number {
  const d = Math.abs(a - b) % 360;
  return d > 180 ? 360 - d : d;
}

export function curvePalette(gains: readonly number[]): Palette {
  const w = gains.map((g) => Math.pow(Math.max(0, g + 4), 1.5));
  let x = 0;
  let y = 0;
  w.forEach((wi, i) => {
    const r = (BAND_HUES[i]! * Math.PI) / 180;
    x += wi * Math.cos(r);
    y += wi * Math.sin(r);
  });
  const H = w.every((wi) => wi === 0) ? 0 : ((((Math.atan2(y, x) * 180) / Math.PI) % 360) + 360) % 360;
  const order = w.map((wi, i) => ({ wi, i })).sort((a, b) => b.wi - a.wi || a.i - b.i);
  const D = BAND_HUES[order[0]!.i]!;
  const second = order.find((o) => hueGap(BAND_HUES[o.i]!, D) > 55);
  const E = second ? BAND_HUES[second.i]! : (D + 50) % 360;
  const meanAbs = gains.reduce((s, g) => s + Math.abs(g), 0) / gains.length;
  const S = Math.min(1, 0.25 + meanAbs / 4.5);
  return [
    hslToRgb(H, 0.7 * S, 0.17),
    hslToRgb(H, 0.9 * S, 0.56),
    hslToRgb(D, 0.95 * S, 0.8),
    hslToRgb(E, 0.9 * S, 0.58),
  ];
}
