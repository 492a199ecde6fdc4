// The user's own presets: at most 24, oldest first, stored under "aurvik-mine".

import type { EqState } from '../eq/model';
import { BAND_COUNT } from '../eq/model';
import { tr } from '../i18n/lang';
import { toGain } from './eqStorage';
import { cutName, decodeShareCode } from './shareCode';
import { isRecord, MINE_KEY, readJson, writeItem } from './storage';

export const OWN_PRESETS_MAX = 24;

export interface OwnPreset {
  /** Creation time in milliseconds, base 36. */
  id: string;
  name: string;
  gains: number[];
  /** 0..359, picked at creation. */
  hue: number;
}

function asText(v: unknown): string {
  if (typeof v === 'string') return v;
  if (typeof v === 'number' && Number.isFinite(v)) return String(v);
  return '';
}

/**
 * Entries with ten gains are kept, the first 24 of them. Gains load as the state's do;
 * names, ids and hues as stored, except that a member of the wrong type becomes an
 * empty text (or hue 0) instead of something the page cannot draw.
 */
export function ownPresetsFromJson(v: unknown): OwnPreset[] {
  if (!Array.isArray(v)) return [];
  const out: OwnPreset[] = [];
  for (const e of v) {
    if (out.length === OWN_PRESETS_MAX) break;
    if (!isRecord(e) || !Array.isArray(e.gains) || e.gains.length !== BAND_COUNT) continue;
    out.push({
      id: asText(e.id),
      name: asText(e.name),
      gains: e.gains.map(toGain),
      hue: typeof e.hue === 'number' && Number.isFinite(e.hue) ? e.hue : 0,
    });
  }
  return out;
}

export function loadOwnPresets(): OwnPreset[] {
  try {
    return ownPresetsFromJson(readJson(MINE_KEY));
  } catch {
    return [];
  }
}

export function saveOwnPresets(list: readonly OwnPreset[]): void {
  writeItem(MINE_KEY, JSON.stringify(list.map(({ id, name, gains, hue }) => ({ id, name, gains, hue }))));
}

export interface Clock {
  now(): number;
  random(): number;
}

const systemClock: Clock = { now: () => Date.now(), random: () => Math.random() };

/** Two presets made in the same millisecond would share an id; the later one moves on. */
export function uniqueId(list: readonly OwnPreset[], now: number): string {
  const taken = new Set(list.map((p) => p.id));
  let t = Math.floor(now);
  while (taken.has(t.toString(36))) t++;
  return t.toString(36);
}

/** Appends a new preset and keeps the newest 24 (adding drops the oldest). */
export function addOwnPreset(
  list: readonly OwnPreset[],
  name: string,
  gains: readonly number[],
  clock: Clock = systemClock,
): { list: OwnPreset[]; preset: OwnPreset } {
  const preset: OwnPreset = {
    id: uniqueId(list, clock.now()),
    name: cutName(name),
    gains: [...gains],
    hue: Math.min(359, Math.floor(clock.random() * 360)),
  };
  return { list: [...list, preset].slice(-OWN_PRESETS_MAX), preset };
}

/**
 * The save form was submitted: an empty name becomes "My preset N". Only the state's
 * preset id changes; a preset preamp stays.
 */
export function saveOwnPreset(
  formText: string,
  state: EqState,
  list: readonly OwnPreset[],
  clock: Clock = systemClock,
): { list: OwnPreset[]; preset: OwnPreset; state: EqState } {
  const name = formText.trim() || `${tr('Мой пресет', 'My preset')} ${list.length + 1}`;
  const r = addOwnPreset(list, name, state.gains, clock);
  return { ...r, state: { ...state, preset: `mine:${r.preset.id}` } };
}

export const shareCodeError = (): string =>
  tr('Код не подходит. Он должен начинаться с QX1-', 'This code does not fit. It must start with QX1-');

export interface ImportTarget {
  presets: readonly OwnPreset[];
  setPresets(list: OwnPreset[]): void;
  /** The root component's pickPreset: undo entry, background pulse, sound on. */
  pickPreset(id: string, gains: readonly number[]): void;
  /** Shows the result: the shelf on Mine and the equalizer page. */
  showImported(): void;
  clock?: Clock;
}

/** Null on success, else the error text to show. Nothing changes for a bad code. */
export function importShareCode(text: string, target: ImportTarget): string | null {
  const decoded = decodeShareCode(text);
  if (!decoded) return shareCodeError();
  const { list, preset } = addOwnPreset(target.presets, decoded.name, decoded.gains, target.clock);
  target.setPresets(list);
  target.pickPreset(`mine:${preset.id}`, preset.gains);
  target.showImported();
  return null;
}
