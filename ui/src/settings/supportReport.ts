// What the support dialog shows and copies: the state of the program as plain lines.

import { buildEngineConfig } from '../engine/engineConfig';
import type { EngineState } from '../engine/engineState';
import type { EqState } from '../eq/model';
import { tr } from '../i18n/lang';
import type { DiagResult } from '../diag/types';
import type { UiPrefs } from '../store/prefs';

export function yesNo(v: boolean): string {
  return v ? tr('да', 'yes') : tr('нет', 'no');
}

export function engineStatusText(engine: EngineState | null): string {
  if (!engine) return tr('проверяется', 'checking');
  switch (engine.kind) {
    case 'ready':
      return tr('работает', 'running');
    case 'nodevice':
      return tr('не подключён', 'not attached');
    case 'missing':
      return tr('не установлен', 'not installed');
    case 'web':
      return tr('браузер', 'browser');
  }
}

export function engineDevices(engine: EngineState | null): string[] {
  return engine?.kind === 'ready' ? engine.devices : [];
}

/** Numbers in their shortest form: 0.5, -3, 1. */
const num = (v: number) => String(v);

export interface SupportInput {
  version: string;
  eq: EqState;
  engine: EngineState | null;
  prefs: UiPrefs;
  report: DiagResult | null;
  /** The moment written on the first line. */
  at: Date;
}

export function supportReport(p: SupportInput): string {
  const devices = engineDevices(p.engine);
  const check = p.report
    ? `${p.report.checks} / ${p.report.findings.map((f) => `${f.id}:${f.level}`).join(', ') || 'ok'}`
    : '-';
  return [
    `Aurvik ${p.version} · ${p.at.toLocaleString()}`,
    '',
    `${tr('Звук', 'Sound')}: ${p.eq.on ? 'on' : 'off'}`,
    `${tr('Пресет', 'Preset')}: ${p.eq.preset}`,
    `${tr('Полосы', 'Bands')}: ${p.eq.gains.map(num).join(' ')}`,
    `${tr('Громкость / баланс', 'Volume / balance')}: ${num(p.eq.volume)} dB / ${num(p.eq.balance)}`,
    `${tr('Без хрипа', 'No crackle')}: ${yesNo(p.eq.strict)}`,
    `${tr('Модуль', 'Module')}: ${engineStatusText(p.engine)}`,
    `${tr('Устройства', 'Devices')}: ${devices.length ? devices.join(', ') : '-'}`,
    `${tr('Клавиша', 'Key')}: ${p.prefs.hotkey || '-'} · ${tr('сигнал', 'cue')}: ${yesNo(p.prefs.cue)} · ${tr('автозапуск', 'autostart')}: ${yesNo(p.prefs.autostart)} · ${tr('трей', 'tray')}: ${yesNo(p.prefs.tray)}`,
    `${tr('Проверка', 'Check')}: ${check}`,
    '',
    tr('Что получает звуковой модуль:', 'What the sound module gets:'),
    buildEngineConfig(p.eq).trim(),
  ].join('\n');
}

export interface SupportChip {
  label: string;
  value: string;
  good: boolean;
}

export function supportChips(eq: EqState, engine: EngineState | null, report: DiagResult | null): SupportChip[] {
  const devices = engineDevices(engine);
  const problems = report ? report.findings.filter((f) => f.level !== 'info').length : 0;
  return [
    { label: tr('Звук', 'Sound'), value: eq.on ? tr('включён', 'on') : tr('выключен', 'off'), good: eq.on },
    { label: tr('Модуль', 'Module'), value: engineStatusText(engine), good: engine?.kind === 'ready' },
    { label: tr('Устройств', 'Devices'), value: String(devices.length), good: devices.length > 0 },
    {
      label: tr('Проверка', 'Check'),
      value: !report
        ? tr('не было', 'not run')
        : problems > 0
          ? tr(`проблем: ${problems}`, `${problems} problems`)
          : tr('всё в порядке', 'all good'),
      good: !!report && problems === 0,
    },
  ];
}
