// The Settings page's sound-module group: the engine's state, and taking it off every
// device after a question. The detach status lives as long as the page.

import { AudioLines, Layers, Power } from 'lucide-react';
import { useState } from 'react';
import type { EngineState } from '../engine/engineState';
import { tr } from '../i18n/lang';
import { Group, Row } from './SettingsGroup';
import { useAlive } from './useAlive';

function engineNote(engine: EngineState | null): string {
  if (!engine) return tr('Проверяем…', 'Checking…');
  switch (engine.kind) {
    case 'ready':
      return tr(
        `Работает, подключён к устройствам: ${engine.devices.length}`,
        `Running, attached to ${engine.devices.length} device(s)`,
      );
    case 'nodevice':
      return tr('Установлен, но не подключён к наушникам', 'Installed, not attached to headphones yet');
    case 'missing':
      return tr('Не установлен', 'Not installed');
    case 'web':
      return tr('Состояние видно только в приложении', 'Status shows in the app only');
  }
}

type DetachStatus = 'idle' | 'busy' | 'done' | 'failed';

function detachNote(status: DetachStatus): string {
  if (status === 'done')
    return tr(
      'Готово: звук идёт как без Aurvik. Включить снова: «Подключить новые» на странице «Наушники».',
      'Done: sound plays as without Aurvik. To turn it back on: Connect new ones on the Headphones page.',
    );
  if (status === 'failed')
    return tr('Не получилось. Нажмите «Да» в окне Windows.', 'That did not work. Press Yes in the Windows prompt.');
  return tr(
    'Звук везде пойдёт как без Aurvik. Сам модуль останется в Windows',
    'Sound everywhere plays as without Aurvik. The module stays in Windows',
  );
}

export interface EngineGroupProps {
  engine: EngineState | null;
  onRemoveEngine(): Promise<unknown>;
}

export function EngineGroup(p: EngineGroupProps) {
  const [askDetach, setAskDetach] = useState(false);
  const [detach, setDetach] = useState<DetachStatus>('idle');
  const alive = useAlive();

  const runDetach = () => {
    setDetach('busy');
    p.onRemoveEngine().then(
      () => {
        if (!alive.current) return;
        setDetach('done');
        setAskDetach(false);
      },
      () => {
        if (!alive.current) return;
        setDetach('failed');
        setAskDetach(false);
      },
    );
  };

  const engine = p.engine;
  const shownEngine = engine !== null && engine.kind !== 'web';

  return (
    <Group icon={Layers} title={tr('Звуковой модуль', 'Sound module')}>
      <Row icon={AudioLines} className="engine-row" title="Equalizer APO" note={engineNote(engine)}>
        {shownEngine && (
          <span className={`pill${engine.kind === 'ready' ? ' is-ok' : ''}`}>
            {engine.kind === 'ready' ? tr('Включён', 'On') : tr('Выключен', 'Off')}
          </span>
        )}
      </Row>
      <Row
        icon={Power}
        className="detach-row"
        title={tr('Отключить от всех устройств', 'Detach from all devices')}
        note={detachNote(detach)}
        noteErr={detach === 'failed'}
      >
        {askDetach ? (
          <>
            <button
              type="button"
              className="btn btn-danger detach-yes"
              disabled={detach === 'busy'}
              onClick={runDetach}
            >
              {detach === 'busy' ? tr('Отключаем…', 'Turning off…') : tr('Да, отключить', 'Yes, turn off')}
            </button>
            <button
              type="button"
              className="btn btn-ghost detach-no"
              disabled={detach === 'busy'}
              onClick={() => setAskDetach(false)}
            >
              {tr('Отмена', 'Cancel')}
            </button>
          </>
        ) : (
          <button
            type="button"
            className="btn btn-risk detach-ask"
            onClick={() => {
              setDetach('idle');
              setAskDetach(true);
            }}
          >
            {tr('Отключить', 'Turn off')}
          </button>
        )}
      </Row>
    </Group>
  );
}
