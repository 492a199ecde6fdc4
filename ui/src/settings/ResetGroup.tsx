// The Settings page's reset group: everything back to the defaults, after a question.

import { RefreshCw, RotateCcw } from 'lucide-react';
import { useState } from 'react';
import { tr } from '../i18n/lang';
import { Group, Row } from './SettingsGroup';

export function ResetGroup({ onReset }: { onReset(): void }) {
  const [askReset, setAskReset] = useState(false);
  return (
    <Group icon={RefreshCw} title={tr('Сброс', 'Reset')}>
      <Row
        icon={RotateCcw}
        title={tr('Вернуть всё как было', 'Put everything back')}
        note={tr(
          'Пресет Bass Boost, громкость и баланс по центру, объём выключен. Ваши пресеты останутся',
          'Bass Boost preset, volume and balance centred, space off. Your presets stay',
        )}
      >
        {askReset ? (
          <>
            <button
              type="button"
              className="btn btn-danger reset-yes"
              onClick={() => {
                onReset();
                setAskReset(false);
              }}
            >
              {tr('Да, сбросить', 'Yes, reset')}
            </button>
            <button type="button" className="btn btn-ghost reset-no" onClick={() => setAskReset(false)}>
              {tr('Отмена', 'Cancel')}
            </button>
          </>
        ) : (
          <button type="button" className="btn reset-ask" onClick={() => setAskReset(true)}>
            {tr('Сбросить', 'Reset')}
          </button>
        )}
      </Row>
    </Group>
  );
}
