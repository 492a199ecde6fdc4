// The diagnostics vocabulary, the banner's choice and the fixes, against small tables.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../i18n/lang';
import { DEFAULT_PREFS } from '../store/prefs';
import { defaultEqState } from '../eq/model';
import { MemoryStorage } from '../testing/memoryStorage';
import { createApplyFix } from './applyFix';
import { bannerFindings, neverShow, readNeverList, readSnoozeMap, snoozeCode } from './bannerLists';
import { foundTitle } from './DiagList';
import { actionOf, categoryOf, DIAG_CATEGORIES, findingText, KNOWN_CODES } from './findingText';
import { diagResultFrom, type Finding } from './types';

// Level and fix of every check, as the backend sends them.
const CHECKS: Record<string, [Finding['level'], string | null]> = {
  c01: ['warn', null],
  c02: ['warn', null],
  c03: ['info', null],
  c04: ['bad', null],
  c07: ['bad', null],
  c08: ['warn', null],
  c13: ['warn', null],
  c18: ['warn', 'autostart'],
  c19: ['info', null],
  s42: ['bad', 'setup'],
  s43: ['warn', 'setup'],
  s45: ['bad', 'setup'],
  s63: ['bad', 'remove'],
  s57: ['bad', 'setup'],
  s58: ['warn', 'setup'],
  s60: ['info', null],
  s62: ['bad', 'setup'],
  s59: ['info', null],
  s47: ['warn', null],
  s49: ['info', null],
  s50: ['warn', null],
  s51: ['bad', 'setup'],
  s55: ['warn', 'reapply'],
  s56: ['info', null],
  s64: ['warn', null],
  s65: ['bad', 'setup'],
  s66: ['info', null],
  s67: ['info', null],
};
// Codes whose finding shows its detail somewhere, and the button each fix gets.
const SHOWS_DETAIL = [
  'c01',
  'c02',
  'c04',
  'c08',
  's43',
  's47',
  's49',
  's50',
  's56',
  's57',
  's59',
  's60',
  's63',
  's65',
  's66',
  's67',
];
const BUTTONS: Record<string, [string, string]> = {
  s42: ['Установить', 'Install'],
  s43: ['Подключить', 'Connect'],
  s45: ['Исправить', 'Fix'],
  s51: ['Исправить', 'Fix'],
  s57: ['Исправить', 'Fix'],
  s58: ['Исправить', 'Fix'],
  s62: ['Исправить', 'Fix'],
  s63: ['Вернуть звук', 'Restore sound'],
  s65: ['Вернуть', 'Restore'],
};

const finding = (id: string, over: Partial<Finding> = {}): Finding => ({
  id,
  level: CHECKS[id]?.[0] ?? 'bad',
  fix: CHECKS[id]?.[1] ?? null,
  detail: null,
  shadow: false,
  ...over,
});

afterEach(() => setLanguage('ru'));

describe('findingText', () => {
  it('has texts for exactly the 28 checks', () => {
    expect([...KNOWN_CODES].sort()).toEqual(Object.keys(CHECKS).sort());
  });

  it.each(Object.keys(CHECKS))('%s: both languages, the detail in place, a button only for its fix', (code) => {
    const f = finding(code, { detail: '«7»' });
    for (const lang of ['ru', 'en'] as const) {
      setLanguage(lang);
      const t = findingText(f);
      expect(t.title).not.toBe(code);
      expect(t.title.length + t.text.length).toBeGreaterThan(20);
      expect(`${t.title} ${t.text}`.includes('«7»')).toBe(SHOWS_DETAIL.includes(code));
      expect(actionOf(f)).toBe(BUTTONS[code]?.[lang === 'ru' ? 0 : 1] ?? null);
      // without its fix no button, whatever the code
      expect(actionOf({ ...f, fix: null })).toBeNull();
    }
    setLanguage('ru');
    const ru = findingText(f);
    setLanguage('en');
    expect(findingText(f).title).not.toBe(ru.title);
  });

  it('a finding without detail leaves no placeholder behind', () => {
    setLanguage('en');
    expect(findingText(finding('c04')).text).toBe(
      ' crashes in a day. Reinstall Aurvik from the official site. If that does not help, tell us in Discord.',
    );
    expect(findingText(finding('s59')).title).toBe('High sample rate:  kHz');
  });

  it.each([['x99'], ['__proto__'], ['constructor'], ['S42']])(
    'the unknown code %s: its own title, no text, no button, category win',
    (code) => {
      const f = finding(code, { fix: 'setup' });
      expect(findingText(f)).toEqual({ title: code, text: '', action: null });
      expect(actionOf(f)).toBeNull();
      expect(categoryOf(code)).toBe('win');
    },
  );

  it('categories in their order, every code in one of them', () => {
    expect(DIAG_CATEGORIES.map((c) => c.id)).toEqual(['dev', 'mod', 'drv', 'app', 'win']);
    const byCat = (cat: string) =>
      Object.keys(CHECKS)
        .filter((c) => categoryOf(c) === cat)
        .sort();
    expect(byCat('dev')).toEqual(['s43', 's45', 's57', 's58', 's60', 's64', 's65']);
    expect(byCat('mod')).toEqual(['c13', 's42', 's55', 's56', 's63', 's66']);
    expect(byCat('drv')).toEqual(['s47', 's49', 's59', 's67']);
    expect(byCat('app')).toEqual(['c03', 'c04', 'c07', 'c18', 's50']);
    expect(byCat('win')).toEqual(['c01', 'c02', 'c08', 'c19', 's51', 's62']);
  });
});

describe('the head title counts problems with Russian plurals', () => {
  it.each([
    [1, 'Нашли 1 проблему', 'Found 1 problem'],
    [2, 'Нашли 2 проблемы', 'Found 2 problems'],
    [5, 'Нашли 5 проблем', 'Found 5 problems'],
    [11, 'Нашли 11 проблем', 'Found 11 problems'],
    [21, 'Нашли 21 проблему', 'Found 21 problems'],
    [22, 'Нашли 22 проблемы', 'Found 22 problems'],
    [25, 'Нашли 25 проблем', 'Found 25 problems'],
  ])('%i', (n, ru, en) => {
    setLanguage('ru');
    expect(foundTitle(n)).toBe(ru);
    setLanguage('en');
    expect(foundTitle(n)).toBe(en);
  });
});

describe('results from the backend', () => {
  it.each([
    ['null', null],
    ['a list', []],
    ['a text', 'findings'],
    ['findings that are no list', { findings: { id: 's42' }, checks: 28, ms: 10 }],
  ])('%s is no result', (_w, v) => {
    expect(diagResultFrom(v)).toBeNull();
  });

  it('keeps the findings that are findings, in order, and reads odd counts as 0', () => {
    const r = diagResultFrom({
      findings: [
        { id: 's42', level: 'bad', fix: 'setup', detail: null, shadow: false },
        { id: 's43', level: 'fatal' },
        'c01',
        null,
        { id: 7, level: 'bad' },
        { id: 'c08', level: 'warn', fix: 3, detail: 12, shadow: 'yes' },
      ],
      checks: -1,
      ms: 'slow',
    });
    expect(r).toEqual({
      findings: [
        { id: 's42', level: 'bad', fix: 'setup', detail: null, shadow: false },
        { id: 'c08', level: 'warn', fix: null, detail: null, shadow: false },
      ],
      checks: 0,
      ms: 0,
    });
  });
});

describe('banner eligibility and order', () => {
  const NOW = 1_000_000_000_000;
  const f = finding;
  it.each([
    [
      'bad before the rest, otherwise in order',
      [f('s43'), f('c08'), f('s42'), f('s51')],
      {},
      [],
      ['s42', 's51', 's43', 'c08'],
    ],
    ['notes never', [f('c03'), f('s60')], {}, [], []],
    ['shadow findings never', [f('s65', { shadow: true }), f('s64', { shadow: true })], {}, [], []],
    ['silent fixes never', [f('s55'), f('c18'), f('c08', { fix: 'reapply' })], {}, [], []],
    ['a snooze still running hides it', [f('s42'), f('s43')], { s42: NOW + 1 }, [], ['s43']],
    ['a snooze that has run out does not', [f('s42')], { s42: NOW }, [], ['s42']],
    ['another code snoozed changes nothing', [f('s42')], { s43: NOW + 10 }, [], ['s42']],
    ['never hides it for good', [f('s42'), f('s43')], { s43: 0 }, ['s42'], ['s43']],
    ['an unknown problem code still shows', [f('z01', { level: 'warn' })], {}, [], ['z01']],
  ])('%s', (_w, findings, snooze, never, ids) => {
    expect(bannerFindings(findings, snooze, never, NOW).map((x) => x.id)).toEqual(ids);
  });
});

describe('snooze and never lists in storage', () => {
  beforeEach(() => vi.stubGlobal('localStorage', new MemoryStorage()));
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ['text that is no JSON', '{', '['],
    ['JSON null', 'null', 'null'],
    ['other types', '[1,2]', '{"s42":true}'],
  ])('%s reads as empty', (_w, snooze, never) => {
    localStorage.setItem('aurvik-diag-snooze', snooze);
    localStorage.setItem('aurvik-diag-never', never);
    expect(readSnoozeMap()).toEqual({});
    expect(readNeverList()).toEqual([]);
  });

  it('entries are added or overwritten and kept; odd members are dropped on the next write', () => {
    localStorage.setItem('aurvik-diag-snooze', '{"s42":5,"s43":"soon"}');
    snoozeCode('s51', 9);
    snoozeCode('s42', 7);
    expect(JSON.parse(localStorage.getItem('aurvik-diag-snooze')!)).toEqual({ s42: 7, s51: 9 });
    neverShow('s42');
    neverShow('s42');
    neverShow('c08');
    expect(readNeverList()).toEqual(['s42', 'c08']);
  });

  it('a storage that refuses writes is ignored', () => {
    vi.stubGlobal('localStorage', new MemoryStorage({ refuseWrites: true }));
    expect(() => snoozeCode('s42', 1)).not.toThrow();
    expect(() => neverShow('s42')).not.toThrow();
  });
});

describe('applyFix', () => {
  function setup(fail: Record<string, string> = {}) {
    const calls: string[] = [];
    const track = (name: string) => () => {
      calls.push(name);
      return fail[name] ? Promise.reject(fail[name]) : Promise.resolve(null);
    };
    const fix = createApplyFix({
      installEngine: track('sound_install'),
      removeEngine: track('sound_remove'),
      refreshEngine: track('sound_status'),
      resendCurve: () => calls.push('resend the curve'),
      current: () => ({ eq: defaultEqState(), prefs: { ...DEFAULT_PREFS, autostart: true, hotkey: 'F8' }, lang: 'en' }),
      inApp: () => true,
      invoke: (cmd, args) => {
        calls.push(`${cmd} ${JSON.stringify(args)}`);
        return fail[cmd] ? Promise.reject(fail[cmd]) : Promise.resolve(null);
      },
    });
    return { calls, fix };
  }

  it.each([
    // a set-up leaves the engine an old text: the curve goes out again once it is done
    ['setup', {}, ['sound_install', 'sound_status', 'resend the curve'], true],
    ['setup', { sound_install: 'cancelled' }, ['sound_install'], false],
    ['remove', {}, ['sound_remove', 'sound_status'], true],
    ['remove', { sound_remove: 'failed' }, ['sound_remove'], false],
    [
      'autostart',
      {},
      [
        'set_app_prefs {"autostart":false,"tray":true,"hotkey":"F8","lang":"en"}',
        'set_app_prefs {"autostart":true,"tray":true,"hotkey":"F8","lang":"en"}',
      ],
      true,
    ],
    [
      'autostart',
      { set_app_prefs: 'Autostart did not switch: denied' },
      ['set_app_prefs {"autostart":false,"tray":true,"hotkey":"F8","lang":"en"}'],
      false,
    ],
  ] as const)('%s with failures %j', async (what, fail, calls, ok) => {
    const s = setup(fail);
    const done = await s.fix(what).then(
      () => true,
      () => false,
    );
    expect(done).toBe(ok);
    expect(s.calls).toEqual(calls);
  });

  it('reapply settles only when the engine took the curve', async () => {
    const good = setup();
    await expect(good.fix('reapply')).resolves.toBeUndefined();
    expect(good.calls).toEqual([
      `sound_apply ${JSON.stringify({ config: '# Aurvik. Changes here are overwritten by the Aurvik app.\nPreamp: 0 dB\n' })}`,
    ]);
    const bad = setup({ sound_apply: 'engine not installed' });
    await expect(bad.fix('reapply')).rejects.toBe('engine not installed');
  });
});
