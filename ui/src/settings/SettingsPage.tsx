// The Settings page: the application's preferences, the share-code row, the reset,
// the diagnostics section and the engine row. It keeps only transient state (copied
// flag, import text, open questions, detach status); a rebuild of the page drops it.

import {
  AudioLines,
  Bell,
  ChartColumn,
  Check,
  Copy,
  Globe,
  Keyboard,
  Layers,
  Monitor,
  Play,
  Plus,
  Power,
  RefreshCw,
  RotateCcw,
  Share2,
  ShieldCheck,
  SlidersVertical,
  Sparkles,
  type LucideIcon,
} from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import type { EngineState } from '../engine/engineState';
import { tr, type Lang } from '../i18n/lang';
import { Segmented, Switch } from '../primitives';
import { playCue } from '../shell/sounds';
import { useRestartableTimer } from '../restartableTimer';
import type { UiPrefs } from '../store/prefs';
import { formatHotkey } from './hotkey';
import { ENGINE_SOURCE_URL } from './links';
import { useCopied } from './useCopied';
import { keyNote } from './keyNote';
import { useKeyCapture } from './useKeyCapture';

export const SHARE_SHOWN_CHARS = 46;
export const CUE_LISTEN_GAP_MS = 650;
/**
 * A real code is a few hundred characters. A field holding a huge paste would be laid
 * out again at every caret blink and make the whole page sluggish; the cut text is
 * refused like any other broken code.
 */
export const IMPORT_FIELD_MAX = 2048;

export interface SettingsPageProps {
  engine: EngineState | null;
  prefs: UiPrefs;
  onPrefs(patch: Partial<UiPrefs>): void;
  lang: Lang;
  onLang(lang: Lang): void;
  prefsError: string;
  onReset(): void;
  onRemoveEngine(): Promise<unknown>;
  shareText: string;
  /** Null on success, else the error text to show. */
  onImport(text: string): string | null;
  onOpen(url: string): void;
  diagList: ReactNode;
}

function Group({
  icon: Icon,
  title,
  children,
  className = '',
}: {
  icon: LucideIcon;
  title: string;
  children: ReactNode;
  className?: string;
}) {
  return (
    <section className={`card group ${className}`.trim()}>
      <h3>
        <Icon size={18} aria-hidden="true" />
        {title}
      </h3>
      {children}
    </section>
  );
}

interface RowProps {
  icon?: LucideIcon;
  title: ReactNode;
  note?: ReactNode;
  noteErr?: boolean;
  className?: string;
  children?: ReactNode;
}

function Row({ icon: Icon, title, note, noteErr = false, className = '', children }: RowProps) {
  return (
    <div className={`row ${className}`.trim()}>
      {Icon && <Icon className="row-ic" size={18} aria-hidden="true" />}
      <div className="row-text">
        <b>{title}</b>
        {note !== undefined && <span className={noteErr ? 'is-err' : undefined}>{note}</span>}
      </div>
      {children && <div className="row-ctl">{children}</div>}
    </div>
  );
}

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

export function SettingsPage(p: SettingsPageProps) {
  const { prefs, onPrefs } = p;
  const cap = useKeyCapture((hotkey) => onPrefs({ hotkey }));
  const keyLine = keyNote(
    p.prefsError,
    tr(
      'Любая клавиша или кнопка мыши (колёсико, боковые). Backspace убирает',
      'Any key or mouse button (wheel, side buttons). Backspace clears it',
    ),
  );
  const [copied, copy] = useCopied();
  const [code, setCode] = useState('');
  const [importError, setImportError] = useState<string | null>(null);
  const [askReset, setAskReset] = useState(false);
  const [askDetach, setAskDetach] = useState(false);
  const [detach, setDetach] = useState<DetachStatus>('idle');
  const alive = useRef(true);
  const listenTimer = useRestartableTimer();
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const listen = () => {
    const loud = prefs.cueLoud;
    playCue(true, loud);
    listenTimer.start(() => playCue(false, loud), CUE_LISTEN_GAP_MS);
  };

  const runImport = () => {
    const err = p.onImport(code);
    if (alive.current) setImportError(err);
  };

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
    <div className="page settings-page">
      <div className="head">
        <div className="head-text">
          <h1>{tr('Настройки', 'Settings')}</h1>
        </div>
      </div>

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

      <Group icon={Share2} title={tr('Поделиться пресетом', 'Share a preset')} className="share-group">
        <Row
          title={tr('Код текущей кривой', 'Code of the current curve')}
          note={<span className="mono share-code">{p.shareText.slice(0, SHARE_SHOWN_CHARS)}…</span>}
        >
          <button type="button" className="btn btn-sm share-copy" onClick={() => copy(p.shareText)}>
            {copied ? <Check size={15} aria-hidden="true" /> : <Copy size={15} aria-hidden="true" />}
            {copied ? tr('Скопировано', 'Copied') : tr('Скопировать', 'Copy')}
          </button>
        </Row>
        <div className="row import-row">
          <input
            className="field import-field"
            spellCheck={false}
            maxLength={IMPORT_FIELD_MAX}
            value={code}
            placeholder={tr('Вставьте код друга, например QX1-…', "Paste a friend's code, like QX1-…")}
            aria-label={tr('Код пресета', 'Preset code')}
            onChange={(e) => {
              setCode(e.target.value);
              setImportError(null);
            }}
          />
          <button type="button" className="btn import-add" disabled={code.trim() === ''} onClick={runImport}>
            <Plus size={16} aria-hidden="true" />
            {tr('Добавить', 'Add')}
          </button>
        </div>
        {importError && <p className="setup-err import-err">{importError}</p>}
      </Group>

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
                  p.onReset();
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

      <p className="legal">
        {tr(
          'При первом запуске Aurvik один раз сообщает нашему серверу, что он установлен: случайный номер установки, версия и язык. Сообщение зашифровано, ничего о вас и вашем ПК в нём нет.',
          'On its first start Aurvik tells our server once that it was installed: a random install number, the version and the language. The message is encrypted and holds nothing about you or your PC.',
        )}
      </p>
      <p className="legal">
        {tr('Звуковой движок', 'Sound engine')}: Equalizer APO, GPL-2.0.{' '}
        <a
          href={ENGINE_SOURCE_URL}
          className="legal-link"
          onClick={(e) => {
            e.preventDefault();
            p.onOpen(ENGINE_SOURCE_URL);
          }}
        >
          {tr('исходный код', 'source code')}
        </a>
      </p>
    </div>
  );
}
