// The Settings page's check group: the diagnostics list and the statistics switch.

import { ChartColumn, ShieldCheck } from 'lucide-react';
import type { ReactNode } from 'react';
import { tr } from '../i18n/lang';
import { Switch } from '../primitives';
import type { UiPrefs } from '../store/prefs';
import { Group, Row } from './SettingsGroup';

export interface CheckGroupProps {
  prefs: UiPrefs;
  onPrefs(patch: Partial<UiPrefs>): void;
  diagList: ReactNode;
}

export function CheckGroup(p: CheckGroupProps) {
  const { prefs, onPrefs } = p;
  return (
    <Group icon={ShieldCheck} title={tr('Проверка', 'Check')} className="check-group">
      {p.diagList}
      <Row
        icon={ChartColumn}
        className="stats-row"
        title={tr('Анонимная статистика ошибок', 'Anonymous error statistics')}
        note={tr(
          'Раз в сутки, зашифровано: номера найденных проблем, итог установки модуля, сколько работал Aurvik и грубая картина звука ПК (хеши, не имена). Без имён устройств, программ, файлов и IP',
          "Once a day, sealed: found problem numbers, how the module setup ended, how long Aurvik ran and a rough picture of the PC's sound (hashes, not names). No device names, programs, files or IP",
        )}
      >
        <Switch on={prefs.stats} onChange={(stats) => onPrefs({ stats })} label={tr('Статистика', 'Statistics')} />
      </Row>
    </Group>
  );
}
