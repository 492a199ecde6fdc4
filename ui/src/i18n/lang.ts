// Every text is written where it is shown as a Russian/English pair; `tr` picks one by
// the one global language at the moment of drawing.

import { LANG_KEY, readItem, writeItem } from '../store/storage';

export type Lang = 'ru' | 'en';

/** A text record that carries both languages (preset names, zones, categories). */
export interface TextPair {
  ru: string;
  en: string;
}

interface NavigatorLanguages {
  language?: string | null;
  languages?: readonly string[] | null;
}

function defaultNavigator(): NavigatorLanguages | undefined {
  try {
    return globalThis.navigator;
  } catch {
    return undefined;
  }
}

/** Russian for Russian, Ukrainian and Belarusian web views, English for every other. */
export function systemLanguage(nav: NavigatorLanguages | undefined = defaultNavigator()): Lang {
  try {
    const raw = nav?.language || nav?.languages?.[0] || '';
    const l = String(raw).toLowerCase();
    return l.startsWith('ru') || l.startsWith('uk') || l.startsWith('be') ? 'ru' : 'en';
  } catch {
    return 'en';
  }
}

/** The language the user picked, else the web view's (also when storage is unreadable). */
export function loadLanguage(): Lang {
  const v = readItem(LANG_KEY);
  return v === 'ru' || v === 'en' ? v : systemLanguage();
}

/** A pick the storage refuses is forgotten at the next start. */
export function saveLanguage(lang: Lang): void {
  writeItem(LANG_KEY, lang);
}

function applyDocumentLang(lang: Lang): void {
  try {
    if (typeof document !== 'undefined') document.documentElement.lang = lang;
  } catch {
    // no document (tests without a DOM)
  }
}

let currentLang: Lang = loadLanguage();
applyDocumentLang(currentLang);

export function getLanguage(): Lang {
  return currentLang;
}

export function setLanguage(lang: Lang): void {
  currentLang = lang === 'en' ? 'en' : 'ru';
  applyDocumentLang(currentLang);
}

export function tr(russian: string, english: string): string {
  return currentLang === 'en' ? english : russian;
}

/** The member of a text pair for the current language. */
export function trPair(pair: TextPair): string {
  return currentLang === 'en' ? pair.en : pair.ru;
}

/**
 * Russian noun form for a count: one for 1, 21, 31, ... (not 11); few for 2-4, 22-24,
 * ... (not 12-14); many for the rest.
 */
export function ruPlural(n: number, one: string, few: string, many: string): string {
  const a = Math.abs(Math.trunc(n));
  const m10 = a % 10;
  const m100 = a % 100;
  if (m10 === 1 && m100 !== 11) return one;
  if (m10 >= 2 && m10 <= 4 && (m100 < 12 || m100 > 14)) return few;
  return many;
}
