// The update notice's memory and choices: when to ask the backend, what to offer, and
// the texts of each install outcome. Kept apart from the component so every rule can
// be checked against a given clock.

import { tr } from '../i18n/lang';
import {
  isRecord,
  readItem,
  UPDATE_CHECKED_KEY,
  UPDATE_CHECKED_V_KEY,
  UPDATE_SNOOZE_KEY,
  writeItem,
} from '../store/storage';

export const UPDATE_PERIOD_MS = 86_400_000;
export const UPDATE_SNOOZE_MS = 3 * UPDATE_PERIOD_MS;
export const UPDATE_CHECK_DELAY_MS = 8000;

export interface UpdateInfo {
  version: string;
  date: string;
  sha256: string;
}

/** A reply of update_check or the cached one; anything without a version text is none. */
export function updateInfoFrom(v: unknown): UpdateInfo | null {
  if (!isRecord(v) || typeof v.version !== 'string' || v.version.trim() === '') return null;
  return {
    version: v.version,
    date: typeof v.date === 'string' ? v.date : '',
    sha256: typeof v.sha256 === 'string' ? v.sha256 : '',
  };
}

function parseCached(text: string | null): UpdateInfo | null {
  if (!text) return null;
  try {
    return updateInfoFrom(JSON.parse(text));
  } catch {
    return null;
  }
}

/**
 * The time of the last check. A time that is not a plain number, or one in the future
 * (a clock set back, a hand-edited storage), counts as no check: otherwise the notice
 * could stay silent for as long as that time lies ahead.
 */
export function lastCheckFrom(text: string | null, now: number): number {
  if (text === null || !/^\s*\d+(\.\d+)?\s*$/.test(text)) return 0;
  const t = Number(text);
  return Number.isFinite(t) && t <= now ? t : 0;
}

export interface Snooze {
  version: string;
  until: number;
}

/** "version|ms"; anything else (another type, a broken time) is no snooze. */
export function snoozeFrom(text: string | null): Snooze | null {
  if (typeof text !== 'string') return null;
  const i = text.lastIndexOf('|');
  if (i <= 0) return null;
  const until = Number(text.slice(i + 1));
  if (!/^\d+$/.test(text.slice(i + 1)) || !Number.isFinite(until)) return null;
  return { version: text.slice(0, i), until };
}

/** What the notice shows for a result: nothing while its very version is snoozed. */
export function offerable(info: UpdateInfo | null, snooze: Snooze | null, now: number): UpdateInfo | null {
  if (!info) return null;
  if (snooze && snooze.version === info.version && snooze.until > now) return null;
  return info;
}

export type UpdatePlan = { check: false; offer: UpdateInfo | null } | { check: true };

/** At mount: a check younger than the period offers the cached result and asks nothing. */
export function planAtMount(now: number): UpdatePlan {
  const last = lastCheckFrom(readItem(UPDATE_CHECKED_KEY), now);
  if (now - last < UPDATE_PERIOD_MS) {
    return {
      check: false,
      offer: offerable(parseCached(readItem(UPDATE_CHECKED_V_KEY)), snoozeFrom(readItem(UPDATE_SNOOZE_KEY)), now),
    };
  }
  return { check: true };
}

/** Stores the answer of a check and gives what to offer. */
export function recordCheck(reply: unknown, now: number): UpdateInfo | null {
  const info = updateInfoFrom(reply);
  writeItem(UPDATE_CHECKED_KEY, String(now));
  writeItem(UPDATE_CHECKED_V_KEY, info ? JSON.stringify(info) : '');
  return offerable(info, snoozeFrom(readItem(UPDATE_SNOOZE_KEY)), now);
}

export function snoozeVersion(version: string, now: number): void {
  writeItem(UPDATE_SNOOZE_KEY, `${version}|${now + UPDATE_SNOOZE_MS}`);
}

/** "V" and the first two parts of the version: 1.9.2 shows as V1.9. */
export function versionLabel(version: string): string {
  return `V${version.split('.').slice(0, 2).join('.')}`;
}

export type UpdateStatus = 'none' | 'work' | 'offline' | 'check' | 'cancelled' | 'failed';

/** update_install's rejection word; any other text is a failure. */
export function installFailure(text: string): UpdateStatus {
  return text === 'offline' || text === 'check' || text === 'cancelled' ? text : 'failed';
}

export interface StatusView {
  text: string;
  update: boolean;
  site: boolean;
  close: boolean;
}

export function statusView(status: UpdateStatus): StatusView {
  switch (status) {
    case 'none':
      return {
        text: tr('Звук, пресеты и настройки останутся как есть', 'Sound, presets and settings stay as they are'),
        update: true,
        site: false,
        close: true,
      };
    case 'work':
      return {
        text: tr('Скачиваем и проверяем подпись…', 'Downloading and checking the signature…'),
        update: true,
        site: false,
        close: false,
      };
    case 'offline':
      return {
        text: tr(
          'Нет связи с сервером. Попробуйте позже или скачайте с сайта.',
          "Can't reach the server. Try later or get it from the site.",
        ),
        update: true,
        site: true,
        close: true,
      };
    case 'check':
      return {
        text: tr(
          'Файл не прошёл проверку подписи, ставить его не будем. Скачайте с сайта.',
          "The file failed the signature check and won't be installed. Get it from the site.",
        ),
        update: false,
        site: true,
        close: true,
      };
    case 'cancelled':
      return {
        text: tr(
          'Windows не дал разрешение. Нажмите ещё раз и выберите «Да».',
          'Windows did not allow it. Press again and choose Yes.',
        ),
        update: true,
        site: true,
        close: true,
      };
    case 'failed':
      return {
        text: tr('Не получилось. Скачайте с сайта.', 'That did not work. Get it from the site.'),
        update: false,
        site: true,
        close: true,
      };
  }
}
