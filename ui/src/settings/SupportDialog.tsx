// The support dialog (Ctrl+Shift+D): the program's state as chips and as a text to
// copy and send. Its texts are computed whenever it is drawn.

import { Check, Copy, X } from 'lucide-react';
import { useEffect, useRef } from 'react';
import type { EngineState } from '../engine/engineState';
import type { EqState } from '../eq/model';
import { tr } from '../i18n/lang';
import type { DiagResult } from '../diag/types';
import type { UiPrefs } from '../store/prefs';
import { supportChips, supportReport } from './supportReport';
import { useCopied } from './useCopied';

export interface SupportDialogProps {
  version: string;
  eq: EqState;
  engine: EngineState | null;
  prefs: UiPrefs;
  report: DiagResult | null;
  onClose(): void;
}

export function SupportDialog({ version, eq, engine, prefs, report, onClose }: SupportDialogProps) {
  const [copied, copy] = useCopied();
  // Escape closes it, as it closes the other pop-ups of the window
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') close.current();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
  const text = supportReport({ version, eq, engine, prefs, report, at: new Date() });
  const title = tr('Сведения для поддержки', 'Info for support');
  return (
    <div
      className="dev-back"
      role="dialog"
      aria-label={title}
      onClick={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div className="dev card">
        <div className="dev-head">
          <h2>{title}</h2>
          <button type="button" className="upd-x" aria-label={tr('Закрыть', 'Close')} onClick={onClose}>
            <X size={16} aria-hidden="true" />
          </button>
        </div>
        <p className="dev-note">
          {tr(
            'Если что-то не так со звуком, скопируйте и пришлите нам в Discord. Здесь только настройки звука, ничего личного и никаких паролей.',
            'If something is wrong with the sound, copy this and send it to us in Discord. Only sound settings here, nothing personal and no passwords.',
          )}
        </p>
        <div className="dev-chips">
          {supportChips(eq, engine, report).map((c) => (
            <div key={c.label} className={`dev-chip${c.good ? ' is-ok' : ''}`}>
              <span>{c.label}</span>
              <b>{c.value}</b>
            </div>
          ))}
        </div>
        <pre className="dev-report mono">{text}</pre>
        <div className="dev-foot">
          <span className="dev-keys">Ctrl + Shift + D</span>
          <button type="button" className="btn btn-main" onClick={() => copy(text)}>
            {copied ? <Check size={16} aria-hidden="true" /> : <Copy size={16} aria-hidden="true" />}
            {copied ? tr('Скопировано', 'Copied') : tr('Скопировать для поддержки', 'Copy for support')}
          </button>
        </div>
      </div>
    </div>
  );
}
