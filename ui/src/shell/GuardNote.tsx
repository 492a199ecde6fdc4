// The note after the automatic sound repair ("aurvik-repaired").

import { tr } from '../i18n/lang';
import { displayName } from './displayText';

export interface RepairOutcome {
  how: string;
  device: string;
}

export const GUARD_NOTE_MS = 15000;

/** The payload as sent; anything unusable is read as a failed repair of no device. */
export function repairOutcomeFrom(payload: unknown): RepairOutcome {
  const p = typeof payload === 'object' && payload !== null ? (payload as Record<string, unknown>) : {};
  return {
    how: typeof p.how === 'string' ? p.how : 'failed',
    device: typeof p.device === 'string' ? p.device : '',
  };
}

export interface GuardNoteText {
  heading: string;
  /** The text, with the device name (when it names one) between `before` and `after`. */
  before: string;
  device: string | null;
  after: string;
}

export function guardNoteText(note: RepairOutcome): GuardNoteText {
  const heading =
    note.how === 'failed'
      ? tr('Звук пропал', 'Sound dropped')
      : tr('Звук пропадал и вернулся', 'Sound dropped and is back');
  if (note.how === 'restart')
    return {
      heading,
      before: tr(
        'Aurvik перезапустил звук Windows. Перезагружать ПК не нужно.',
        'Aurvik restarted Windows sound. No reboot needed.',
      ),
      device: null,
      after: '',
    };
  if (note.how === 'detach')
    return {
      heading,
      before: tr('Модуль снят с устройства «', 'The module was taken off “'),
      device: displayName(note.device),
      after: tr(
        '», играет звук драйвера. Подключить снова можно на странице «Наушники».',
        "”, the driver's own sound plays. You can attach it again on the Headphones page.",
      ),
    };
  return {
    heading,
    before: tr(
      'Само вернуть не получилось. Откройте «Наушники» и снимите модуль.',
      'Could not bring it back by itself. Open Headphones and take the module off.',
    ),
    device: null,
    after: '',
  };
}

export function GuardNote({ note, onClose }: { note: RepairOutcome; onClose(): void }) {
  const t = guardNoteText(note);
  return (
    <div className={`guard-note${note.how === 'failed' ? ' bad' : ''}`} role="status" onClick={onClose}>
      <b>{t.heading}</b>
      <span>
        {t.before}
        {t.device !== null && (
          <span className="guard-dev" title={t.device}>
            {t.device}
          </span>
        )}
        {t.after}
      </span>
    </div>
  );
}
