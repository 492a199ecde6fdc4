// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { LANG_KEY } from '../store/storage';
import { MemoryStorage } from '../testing/memoryStorage';
import { getLanguage, loadLanguage, ruPlural, saveLanguage, setLanguage, systemLanguage, tr, trPair } from './lang';

afterEach(() => {
  vi.unstubAllGlobals();
  setLanguage('ru');
});

describe('systemLanguage', () => {
  it.each([
    [{ language: 'ru-RU' }, 'ru'],
    [{ language: 'RU' }, 'ru'],
    [{ language: 'uk-UA' }, 'ru'],
    [{ language: 'be' }, 'ru'],
    [{ language: 'en-US' }, 'en'],
    [{ language: 'de-DE' }, 'en'],
    [{ language: 'kk' }, 'en'],
    [{ language: '' }, 'en'],
    [{ language: '', languages: ['uk', 'en'] }, 'ru'],
    [{ languages: [] }, 'en'],
    [{}, 'en'],
    [undefined, 'en'],
  ])('%j -> %s', (nav, lang) => {
    expect(systemLanguage(nav)).toBe(lang);
  });
  it("gives English when the web view's language cannot be read", () => {
    const nav = {
      get language(): string {
        throw new Error('denied');
      },
    };
    expect(systemLanguage(nav)).toBe('en');
  });
});

describe('loadLanguage', () => {
  function withStore(stored: string | null, webView: string, opts = {}) {
    const s = new MemoryStorage(opts);
    if (stored !== null) s.seed({ [LANG_KEY]: stored });
    vi.stubGlobal('localStorage', s);
    vi.stubGlobal('navigator', { language: webView });
    return loadLanguage();
  }
  it.each([
    ['nothing stored, Ukrainian web view', null, 'uk-UA', 'ru'],
    ['nothing stored, English web view', null, 'en-US', 'en'],
    ['stored "en" wins over a Russian web view', 'en', 'ru-RU', 'en'],
    ['stored "ru" wins over an English web view', 'ru', 'en-GB', 'ru'],
    ['a stored "fr" leaves it to the web view', 'fr', 'be-BY', 'ru'],
    ['a stored "RU" is ignored', 'RU', 'en-US', 'en'],
  ])('%s', (_w, stored, webView, lang) => {
    expect(withStore(stored, webView)).toBe(lang);
  });
  it('follows the web view when storage cannot be read', () => {
    expect(withStore('en', 'ru-RU', { broken: true })).toBe('ru');
  });
});

describe('switching', () => {
  it('sets the language, the document attribute and the texts drawn from then on', () => {
    setLanguage('en');
    expect(getLanguage()).toBe('en');
    expect(document.documentElement.lang).toBe('en');
    expect(tr('Настройки', 'Settings')).toBe('Settings');
    expect(trPair({ ru: 'Шаги', en: 'Footsteps' })).toBe('Footsteps');
    setLanguage('ru');
    expect(document.documentElement.lang).toBe('ru');
    expect(tr('Настройки', 'Settings')).toBe('Настройки');
  });
  it('stores a pick, and ignores a storage that refuses it', () => {
    const s = new MemoryStorage();
    vi.stubGlobal('localStorage', s);
    saveLanguage('en');
    expect(s.getItem(LANG_KEY)).toBe('en');
    vi.stubGlobal('localStorage', new MemoryStorage({ refuseWrites: true }));
    expect(() => saveLanguage('ru')).not.toThrow();
  });
});

describe('ruPlural', () => {
  const word = (n: number) => ruPlural(n, 'проблему', 'проблемы', 'проблем');
  it.each([
    [0, 'проблем'],
    [1, 'проблему'],
    [2, 'проблемы'],
    [4, 'проблемы'],
    [5, 'проблем'],
    [11, 'проблем'],
    [12, 'проблем'],
    [14, 'проблем'],
    [21, 'проблему'],
    [22, 'проблемы'],
    [24, 'проблемы'],
    [25, 'проблем'],
    [101, 'проблему'],
    [111, 'проблем'],
    [112, 'проблем'],
    [122, 'проблемы'],
  ])('%i -> %s', (n, expected) => {
    expect(word(n)).toBe(expected);
  });
});
