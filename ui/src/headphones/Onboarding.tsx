// The first-run guide: connect the sound, hear and pick a built-in preset, set the
// in-game key. Shown until it is finished or skipped once.

import { ArrowLeft, AudioLines, Check, Headphones, X } from 'lucide-react';
import { useRef, useState, type ReactNode } from 'react';
import { dragRegion } from '../bridge';
import { setupErrorText } from '../engine/engineState';
import { tr } from '../i18n/lang';
import { LOGO_IMAGE } from '../media';
import { presetIcon } from '../shelf/presetIcons';
import { markOnboarded } from '../store/storage';
import { formatHotkey } from '../settings/hotkey';
import { keyNote } from '../settings/keyNote';
import { useKeyCapture } from '../settings/useKeyCapture';
import { useRestartableTimer } from '../restartableTimer';
import { OnboardingCurve } from './OnboardingCurve';
import { useSamplePlayer } from './useSamplePlayer';

export const LEAVE_MS = 220;

export interface GuidePreset {
  id: string;
  name: string;
  note: string;
  gains: readonly number[];
}

export interface OnboardingProps {
  ready: boolean;
  busy: boolean;
  failure: string | null;
  onConnect(): void;
  presets: readonly GuidePreset[];
  preset: string;
  onPick(id: string): void;
  hotkey: string;
  onHotkey(text: string): void;
  /** The backend's refusal of the last preferences, or empty. */
  keyError: string;
  onClose(): void;
}

type Step = 0 | 1 | 2;

function stepTexts(step: Step, ready: boolean): { title: string; text: string } {
  if (step === 0)
    return {
      title: tr('Подключим звук', 'Connect the sound'),
      text: ready
        ? tr(
            'Aurvik уже стоит в звуке Windows и работает с вашими наушниками и колонками.',
            'Aurvik already sits in Windows sound and works with your headphones and speakers.',
          )
        : tr(
            'Aurvik встанет в звук Windows. Windows один раз спросит разрешение, звук пропадёт на секунду.',
            'Aurvik joins Windows sound. Windows asks for permission once, the sound drops for a second.',
          ),
    };
  if (step === 1)
    return {
      title: tr('Какой звук вам ближе?', 'Which sound do you like?'),
      text: tr(
        'Нажмите на пресет, чтобы услышать с ним хедшот в Rust. Лучше в наушниках. Кривую потом можно поправить под себя.',
        'Press a preset to hear a Rust headshot with it. Headphones are best. You can tune the curve later.',
      ),
    };
  return {
    title: tr('Клавиша для игры', 'In-game key'),
    text: tr(
      'Одна кнопка включает и выключает Aurvik прямо в игре. Удобно повесить на боковую кнопку мыши.',
      'One button turns Aurvik on and off right in the game. A side mouse button works well.',
    ),
  };
}

export function Onboarding(p: OnboardingProps) {
  const [step, setStep] = useState<Step>(() => (p.ready ? 1 : 0));
  const [back, setBack] = useState(false);
  const [leaving, setLeaving] = useState(false);
  const player = useSamplePlayer();
  const capture = useKeyCapture(p.onHotkey);
  const closeTimer = useRestartableTimer();
  const onClose = useRef(p.onClose);
  onClose.current = p.onClose;

  const go = (next: Step) => {
    player.stop();
    setBack(next < step);
    setStep(next);
  };
  const leave = () => {
    if (leaving) return;
    player.stop();
    markOnboarded();
    setLeaving(true);
    closeTimer.start(() => onClose.current(), LEAVE_MS);
  };

  const builtIn = p.presets.some((x) => x.id === p.preset);
  const done = [p.ready, builtIn, p.hotkey !== ''];
  const { title, text } = stepTexts(step, p.ready);
  const caps = p.hotkey ? formatHotkey(p.hotkey).split(' + ') : [];

  let stage: ReactNode;
  if (step === 0) {
    stage = (
      <div className="onb-stage">
        <div className={`onb-phones${p.busy ? ' is-busy' : ''}${p.ready ? ' is-ready' : ''}`} aria-hidden="true">
          <i />
          <i />
          <i />
          <Headphones size={44} strokeWidth={1.6} />
        </div>
        <p className={`onb-state${p.ready ? ' is-ok' : ''}`} role="status">
          {p.ready ? (
            <>
              <Check size={16} strokeWidth={3} />
              {tr('Подключено', 'Connected')}
            </>
          ) : p.busy ? (
            tr('Подключаем…', 'Connecting…')
          ) : (
            tr('Ещё не подключено', 'Not connected yet')
          )}
        </p>
        {p.failure !== null && <p className="setup-err">{setupErrorText(p.failure)}</p>}
      </div>
    );
  } else if (step === 1) {
    stage = (
      <div className="onb-picks" role="radiogroup" aria-label={tr('Пресеты', 'Presets')}>
        {p.presets.map((x) => {
          const on = x.id === p.preset;
          return (
            <button
              key={x.id}
              ref={player.card(x.id)}
              type="button"
              role="radio"
              aria-checked={on}
              data-id={x.id}
              className={`onb-pick${on ? ' is-on' : ''}${player.lit.includes(x.id) ? ' is-live' : ''}`}
              onClick={() => {
                p.onPick(x.id);
                player.play(x.id);
              }}
            >
              <span className="onb-pick__shock" aria-hidden="true" />
              <span className="onb-pick__screen">
                <OnboardingCurve id={x.id} gains={x.gains} bar={(i) => player.bar(x.id, i)} />
              </span>
              <span className="onb-pick__foot">
                <span className="onb-pick__ic">{presetIcon(x.id, 18) ?? <AudioLines size={18} />}</span>
                <span className="onb-pick__text">
                  <b>{x.name}</b>
                  <small>{x.note}</small>
                </span>
                <span className="onb-pick__dot">{on && <Check size={13} strokeWidth={3} />}</span>
              </span>
            </button>
          );
        })}
      </div>
    );
  } else {
    const hint = capture.grab
      ? keyNote('', tr('Esc, чтобы отменить', 'Esc to cancel'))
      : keyNote(p.keyError, tr('Нажмите на клавиши, чтобы сменить', 'Click the keys to change them'));
    stage = (
      <div className="onb-stage">
        <button type="button" className={`onb-keys${capture.grab ? ' is-grab' : ''}`} {...capture.bind}>
          {capture.grab ? (
            <span className="onb-wait">
              {tr('Нажмите клавишу или кнопку мыши', 'Press a key or mouse button')}
              <span className="onb-dots" aria-hidden="true">
                <i />
                <i />
                <i />
              </span>
            </span>
          ) : caps.length > 0 ? (
            caps.map((c, i) => (
              <span key={i} className="onb-cap-wrap">
                {i > 0 && <span className="onb-plus">+</span>}
                <span className="onb-cap">{c}</span>
              </span>
            ))
          ) : (
            <span className="onb-cap is-empty">?</span>
          )}
        </button>
        <p className={`onb-hint${hint.err ? ' is-err' : ''}`}>{hint.text}</p>
      </div>
    );
  }

  const stepNames = [tr('Звук', 'Sound'), tr('Пресет', 'Preset'), tr('Клавиша', 'Key')];
  return (
    <div
      className={`onb-back${leaving ? ' is-leaving' : ''}`}
      role="dialog"
      aria-modal="true"
      aria-label={tr('Первая настройка', 'First setup')}
    >
      <div className="onb-light" aria-hidden="true" />
      <div className="onb">
        <div className="onb-top" {...dragRegion}>
          <span className="onb-brand">
            <img src={LOGO_IMAGE} width={22} height={22} alt="" draggable={false} />
            Aurvik
          </span>
          <button type="button" className="btn btn-ghost btn-sm onb-skip" onClick={leave}>
            <X size={15} />
            {tr('Пропустить', 'Skip')}
          </button>
        </div>
        <div key={step} className={`onb-body is-s${step}${back ? ' is-back' : ''}`}>
          <div className="onb-copy">
            <span className="onb-num">
              {step + 1}
              <small>/3</small>
            </span>
            <h2>{title}</h2>
            <p>{text}</p>
          </div>
          {stage}
        </div>
        <div className="onb-foot">
          <div className="onb-steps">
            {stepNames.map((name, i) => (
              <button
                key={i}
                type="button"
                tabIndex={-1}
                data-step={i}
                className={`${i < step || done[i] ? 'is-done' : ''}${i === step ? ' is-on' : ''}`.trim() || undefined}
                onClick={() => go(i as Step)}
              >
                {name}
              </button>
            ))}
          </div>
          <div className="onb-acts">
            {step > 0 && (
              <button type="button" className="btn btn-ghost" onClick={() => go((step - 1) as Step)}>
                <ArrowLeft size={16} />
                {tr('Назад', 'Back')}
              </button>
            )}
            {step === 0 && !p.ready ? (
              <>
                <button type="button" className="btn btn-ghost" onClick={() => go(1)}>
                  {tr('Позже', 'Later')}
                </button>
                <button type="button" className="btn btn-main" disabled={p.busy} onClick={p.onConnect}>
                  {p.busy ? tr('Подключаем…', 'Connecting…') : tr('Подключить', 'Connect')}
                </button>
              </>
            ) : step < 2 ? (
              <button type="button" className="btn btn-main" onClick={() => go((step + 1) as Step)}>
                {tr('Дальше', 'Next')}
              </button>
            ) : (
              <button type="button" className="btn btn-main" onClick={leave}>
                {tr('Готово, в игру', "Done, let's play")}
              </button>
            )}
          </div>
        </div>
      </div>
    </div>
  );
}
