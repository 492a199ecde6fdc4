// Over the plot while the engine is missing or carries no device: one button that
// installs or connects it, and why a failed attempt failed.

import { AudioLines, Check, Headphones } from 'lucide-react';
import { setupErrorText } from '../engine/engineState';
import { tr } from '../i18n/lang';

export interface SetupOverlayProps {
  missing: boolean;
  busy: boolean;
  failure: string | null;
  onConnect(): void;
}

export function SetupOverlay({ missing, busy, failure, onConnect }: SetupOverlayProps) {
  const title = missing
    ? tr('Нужен звуковой модуль', 'Sound module needed')
    : tr('Подключите наушники', 'Connect your headphones');
  const text = missing
    ? tr(
        'Поставим его за минуту. В игру модуль не лезет, он работает внутри звука Windows.',
        'Takes a minute. The module never touches the game, it works inside Windows sound.',
      )
    : tr(
        'Модуль уже стоит. Aurvik сам подключится ко всем вашим наушникам и колонкам.',
        'The module is in place. Aurvik connects to all your headphones and speakers by itself.',
      );
  const go = missing
    ? busy
      ? tr('Ставим…', 'Installing…')
      : tr('Установить модуль', 'Install module')
    : busy
      ? tr('Подключаем…', 'Connecting…')
      : tr('Подключить', 'Connect');
  return (
    <div className="setup" role="dialog" aria-live="polite" aria-label={title}>
      <div className="setup-box">
        <span className="setup-ic">{missing ? <AudioLines size={26} /> : <Headphones size={26} />}</span>
        <b className="setup-title">{title}</b>
        <p>{text}</p>
        <ul className="setup-facts">
          <li>
            <Check size={14} />
            {tr('Windows спросит разрешение один раз', 'Windows asks for permission once')}
          </li>
          <li>
            <Check size={14} />
            {tr('Звук пропадёт на секунду', 'Sound drops for a second')}
          </li>
        </ul>
        {failure !== null && <p className="setup-err">{setupErrorText(failure)}</p>}
        <button type="button" className="btn btn-main setup-go" disabled={busy} onClick={onConnect}>
          {go}
        </button>
      </div>
    </div>
  );
}
