// The Headphones page: where the equalized sound goes. The live sphere, the devices
// that carry the engine with the buttons to connect or pick them, an ear test, three
// status cards and the common questions.

import {
  Check,
  ChevronDown,
  Info,
  Keyboard,
  Layers,
  MonitorSmartphone,
  Play,
  Plus,
  RefreshCw,
  SlidersVertical,
} from 'lucide-react';
import { useState, type ReactNode } from 'react';
import type { EngineState } from '../engine/engineState';
import { setupErrorText } from '../engine/engineState';
import { tr } from '../i18n/lang';
import { Switch } from '../primitives';
import { EffectBoundary } from '../shell/EffectBoundary';
import { useRestartableTimer } from '../restartableTimer';
import { SpectrumSphere, type SphereColor } from '../spectrum/SpectrumSphere';
import { useSpectrum } from '../spectrum/useSpectrum';
import { playEarTest } from './earTest';
import { formatHotkey } from '../settings/hotkey';
import { keyNote } from '../settings/keyNote';
import { useKeyCapture } from '../settings/useKeyCapture';

export const EAR_HELD_MS = 600;

export interface HeadphonesPageProps {
  engine: EngineState | null;
  busy: boolean;
  failure: string | null;
  onConnect(): void;
  onPick(): void;
  on: boolean;
  onOn(on: boolean): void;
  sphereColor: SphereColor;
  hotkey: string;
  onHotkey(text: string): void;
  /** The backend's refusal of the last preferences, or empty. */
  keyError: string;
}

/** The devices the card lists: the engine's when ready, a stand-in in the preview. */
export function pageDevices(engine: EngineState | null): string[] {
  if (engine?.kind === 'ready') return engine.devices;
  if (engine?.kind === 'web') return [tr('Наушники по умолчанию', 'Default headphones')];
  return [];
}

/** The small line under the device name. */
export function deviceLine(devices: readonly string[], on: boolean): string {
  if (devices.length > 1) {
    const more = devices.length - 1;
    return tr(`и ещё ${more}`, `and ${more} more`);
  }
  return on
    ? tr('Эквалайзер включён, звук идёт через Aurvik', 'Equalizer on, the sound goes through Aurvik')
    : tr('Эквалайзер выключен, звук без изменений', 'Equalizer off, the sound is unchanged');
}

interface Question {
  icon: ReactNode;
  q: () => string;
  a: () => string;
}

const QUESTIONS: readonly Question[] = [
  {
    icon: <Info size={16} />,
    q: () => tr('Звук не меняется', 'The sound does not change'),
    a: () =>
      tr(
        'Bluetooth-гарнитуры и наушники со своей программой (Synapse, Sonic Studio, G HUB) иногда перехватывают звук. Выберите наушники ещё раз или выключите эффекты в их программе.',
        'Bluetooth headsets and headphones with their own software (Synapse, Sonic Studio, G HUB) sometimes take over the sound. Pick the headphones again or turn off the effects in their software.',
      ),
  },
  {
    icon: <RefreshCw size={16} />,
    q: () => tr('Windows просит перезагрузку', 'Windows asks for a restart'),
    a: () =>
      tr(
        'Это нормально после первой установки модуля. Нужно один раз, дальше всё работает сразу.',
        'That is normal after the module is installed for the first time. Only once, after that everything works right away.',
      ),
  },
  {
    icon: <MonitorSmartphone size={16} />,
    q: () => tr('Подключил новые наушники', 'I plugged in new headphones'),
    a: () =>
      tr(
        'Подключите их и нажмите «Подключить новые»: Aurvik сам добавит их. «Выбрать вручную» открывает список всех устройств.',
        'Plug them in and press Connect new ones: Aurvik adds them by itself. Pick by hand opens the list of all devices.',
      ),
  },
];

function EarButton({ side }: { side: -1 | 1 }) {
  const [held, setHeld] = useState(false);
  const timer = useRestartableTimer();
  const press = () => {
    playEarTest(side);
    setHeld(true);
    timer.start(() => setHeld(false), EAR_HELD_MS);
  };
  return (
    <button
      type="button"
      className={`btn${held ? ' is-held' : ''}`}
      data-ear={side < 0 ? 'left' : 'right'}
      onClick={press}
    >
      <Play size={15} />
      {side < 0 ? tr('Левое ухо', 'Left ear') : tr('Правое ухо', 'Right ear')}
    </button>
  );
}

export function HeadphonesPage(p: HeadphonesPageProps) {
  const levels = useSpectrum();
  const [open, setOpen] = useState<number | null>(0);
  const capture = useKeyCapture(p.onHotkey);
  const keyLine = capture.grab
    ? keyNote('', tr('Нажмите клавишу или кнопку мыши', 'Press a key or mouse button'))
    : keyNote(p.keyError, tr('Вкл/выкл прямо в игре', 'On/off right in the game'));
  const devices = pageDevices(p.engine);
  const kind = p.engine?.kind;
  const installed = kind === 'ready' || kind === 'nodevice' || kind === 'web';
  const preview = kind === 'web';

  return (
    <div className="page phones">
      <div className="head">
        <div className="head-text">
          <h1>{tr('Наушники', 'Headphones')}</h1>
          <p>{tr('Куда Aurvik отправляет улучшенный звук', 'Where Aurvik sends the improved sound')}</p>
        </div>
      </div>

      <div className="card hero-dev">
        <div className="hero-viz viz">
          <EffectBoundary>
            <SpectrumSphere levels={levels} on={p.on} color={p.sphereColor} />
          </EffectBoundary>
        </div>
        <span className="hero-sep" aria-hidden="true" />
        <div className="hero-dev-text">
          <span className="kicker">
            {devices.length > 0 ? tr('Подключено', 'Connected') : tr('Нет устройства', 'No device')}
          </span>
          <b className="hero-dev-name" title={devices[0]}>
            {devices[0] ?? tr('Наушники не выбраны', 'No headphones picked')}
          </b>
          <span className="hero-dev-line">{deviceLine(devices, p.on)}</span>
          {/* two groups that each stay on one line: the row wraps between them, never inside */}
          <div className="btn-row">
            <div className="btn-group">
              {kind === 'missing' ? (
                <button type="button" className="btn btn-main" disabled={p.busy} onClick={p.onConnect}>
                  <Plus size={16} />
                  {p.busy ? tr('Ставим…', 'Installing…') : tr('Установить модуль', 'Install module')}
                </button>
              ) : (
                <>
                  <button type="button" className="btn btn-main" disabled={p.busy || preview} onClick={p.onConnect}>
                    <RefreshCw size={16} />
                    {p.busy ? tr('Подключаем…', 'Connecting…') : tr('Подключить новые', 'Connect new ones')}
                  </button>
                  <button type="button" className="btn" disabled={preview} onClick={p.onPick}>
                    {tr('Выбрать вручную', 'Pick by hand')}
                  </button>
                </>
              )}
            </div>
            <div className="btn-group ear-group">
              <EarButton side={-1} />
              <EarButton side={1} />
            </div>
          </div>
          {p.failure !== null && <p className="setup-err">{setupErrorText(p.failure)}</p>}
        </div>
      </div>

      <div className="stats">
        <div className="card stat" data-stat="engine">
          <span className="stat-ic">
            <Layers size={18} />
          </span>
          <span className="stat-label">{tr('Звуковой модуль', 'Sound module')}</span>
          <b className="stat-value">
            {installed ? tr('Установлен', 'Installed') : tr('Не установлен', 'Not installed')}
          </b>
          {installed && (
            <span className="badge">
              <Check size={15} strokeWidth={3} />
            </span>
          )}
        </div>
        <button
          type="button"
          className={`card stat stat-btn${capture.grab ? ' is-grab' : ''}`}
          data-stat="key"
          title={tr('Нажмите, чтобы поменять клавишу', 'Click to change the key')}
          {...capture.bind}
        >
          <span className="stat-ic">
            <Keyboard size={18} />
          </span>
          <span className={`stat-label${keyLine.err ? ' is-err' : ''}`}>{keyLine.text}</span>
          <b className="stat-value">
            {capture.grab ? '…' : p.hotkey ? formatHotkey(p.hotkey) : tr('Назначить клавишу', 'Set a key')}
          </b>
          {!capture.grab && <span className="stat-hint">{tr('Изменить', 'Change')}</span>}
        </button>
        <div className="card stat" data-stat="eq">
          <span className="stat-ic">
            <SlidersVertical size={18} />
          </span>
          <span className="stat-label">{tr('Эквалайзер', 'Equalizer')}</span>
          <b className="stat-value">{p.on ? tr('Включён', 'On') : tr('Выключен', 'Off')}</b>
          <span className="stat-switch">
            <Switch on={p.on} onChange={p.onOn} label={tr('Эквалайзер', 'Equalizer')} />
          </span>
        </div>
      </div>

      <div className="card faq">
        {QUESTIONS.map((item, i) => (
          <div key={i} className={`faq-item${open === i ? ' is-open' : ''}`}>
            <button
              type="button"
              className="faq-q"
              aria-expanded={open === i}
              onClick={() => setOpen(open === i ? null : i)}
            >
              <span className="faq-ic">{item.icon}</span>
              <span className="faq-text">{item.q()}</span>
              <ChevronDown className="faq-chev" size={16} />
            </button>
            <div className="faq-a">
              <p>{item.a()}</p>
            </div>
          </div>
        ))}
      </div>
    </div>
  );
}
