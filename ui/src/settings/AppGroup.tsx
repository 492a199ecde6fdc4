// The Settings page's application group: language, start with Windows, the tray, the
// on/off key, the switch cue and the animations.

import { Bell, Globe, Keyboard, Layers, Monitor, Play, Sparkles, SlidersVertical } from 'lucide-react';
import { tr, type Lang } from '../i18n/lang';
import { Segmented, Switch } from '../primitives';
import { playCue } from '../shell/sounds';
import { useRestartableTimer } from '../restartableTimer';
import type { UiPrefs } from '../store/prefs';
import { formatHotkey } from './hotkey';
import { keyNote } from './keyNote';
import { Group, Row } from './SettingsGroup';
import { useKeyCapture } from './useKeyCapture';

export const CUE_LISTEN_GAP_MS = 650;

export interface AppGroupProps {
  prefs: UiPrefs;
  onPrefs(patch: Partial<UiPrefs>): void;
  lang: Lang;
  onLang(lang: Lang): void;
  prefsError: string;
}

export function AppGroup(p: AppGroupProps) {
  const { prefs, onPrefs } = p;
  const cap = useKeyCapture((hotkey) => onPrefs({ hotkey }));
  const keyLine = keyNote(
    p.prefsError,
    tr(
      'Любая клавиша или кнопка мыши (колёсико, боковые). Backspace убирает',
      'Any key or mouse button (wheel, side buttons). Backspace clears it',
    ),
  );
  const listenTimer = useRestartableTimer();

  const listen = () => {
    const loud = prefs.cueLoud;
    playCue(true, loud);
    listenTimer.start(() => playCue(false, loud), CUE_LISTEN_GAP_MS);
  };

  return (
    <Group icon={SlidersVertical} title={tr('Приложение', 'App')}>
      <Row
        icon={Globe}
        title={tr('Язык', 'Language')}
        note={tr('Сначала берётся язык Windows, дальше ваш выбор', 'Follows the Windows language until you pick one')}
      >
        <Segmented<Lang>
          label={tr('Язык', 'Language')}
          value={p.lang}
          onChange={p.onLang}
          items={[
            { v: 'ru', label: 'Русский' },
            { v: 'en', label: 'English' },
          ]}
        />
      </Row>
      <Row
        icon={Monitor}
        title={tr('Запускать вместе с Windows', 'Start with Windows')}
        note={tr(
          'Эквалайзер включится сам, как только загрузится компьютер',
          'The equalizer turns on by itself when the PC starts',
        )}
      >
        <Switch
          on={prefs.autostart}
          onChange={(autostart) => onPrefs({ autostart })}
          label={tr('Автозапуск', 'Autostart')}
        />
      </Row>
      <Row
        icon={Layers}
        title={tr('Сворачивать в трей', 'Close to tray')}
        note={tr(
          'Крестик прячет окно к часам, звук продолжает работать',
          'The cross hides the window next to the clock, the sound keeps working',
        )}
      >
        <Switch on={prefs.tray} onChange={(tray) => onPrefs({ tray })} label={tr('Трей', 'Tray')} />
      </Row>
      <Row
        icon={Keyboard}
        className="key-row"
        title={tr('Клавиша вкл/выкл', 'On/off key')}
        note={keyLine.text}
        noteErr={keyLine.err}
      >
        <button type="button" className={`keycap${cap.grab ? ' is-grab' : ''}`} {...cap.bind}>
          {cap.grab
            ? tr('Нажмите клавишу или кнопку мыши…', 'Press a key or mouse button…')
            : prefs.hotkey
              ? formatHotkey(prefs.hotkey)
              : tr('Не задана', 'Not set')}
        </button>
      </Row>
      <Row
        icon={Bell}
        className="cue-row"
        title={tr('Звук при переключении', 'Sound on switch')}
        note={tr(
          'Короткий сигнал в наушниках: вверх включил, вниз выключил',
          'A short tone in your headphones: up = on, down = off',
        )}
      >
        {prefs.cue && (
          <>
            <Segmented<'soft' | 'loud'>
              label={tr('Громкость сигнала', 'Cue volume')}
              className="cue-seg"
              value={prefs.cueLoud ? 'loud' : 'soft'}
              onChange={(v) => onPrefs({ cueLoud: v === 'loud' })}
              items={[
                { v: 'soft', label: tr('Тихо', 'Soft') },
                { v: 'loud', label: tr('Громче', 'Louder') },
              ]}
            />
            <button type="button" className="btn btn-sm btn-ghost cue-listen" onClick={listen}>
              <Play size={14} aria-hidden="true" />
              {tr('Послушать', 'Listen')}
            </button>
          </>
        )}
        <Switch
          on={prefs.cue}
          onChange={(cue) => onPrefs({ cue })}
          label={tr('Звук при переключении', 'Sound on switch')}
        />
      </Row>
      <Row
        icon={Sparkles}
        title={tr('Анимации', 'Animations')}
        note={tr('Двигающийся свет и плавные переходы', 'Moving light and smooth transitions')}
      >
        <Switch on={prefs.motion} onChange={(motion) => onPrefs({ motion })} label={tr('Анимации', 'Animations')} />
      </Row>
    </Group>
  );
}
