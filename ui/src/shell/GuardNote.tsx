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

export function guardNoteTexts(note: RepairOutcome): { heading: string; text: string } {
  const heading = note.how === 'failed' ? tr('Звук пропал', 'Sound dropped') : tr('Звук пропадал и вернулся', 'Sound dropped and is back');
  let text: string;
  if (note.how === 'restart') {
    text = tr(
      'Aurvik перезапустил звук Windows. Перезагружать ПК не нужно.',
      'Aurvik restarted Windows sound. No reboot needed.',
    );
  } else if (note.how === 'detach') {
    const device = displayName(note.device);
    text = tr(
      `Модуль снят с устройства «${device}», играет звук драйвера. Подключить снова можно на странице «Наушники».`,
      `The module was taken off “${device}”, the driver's own sound plays. You can attach it again on the Headphones page.`,
    );
  } else {
    text = tr(
      'Само вернуть не получилось. Откройте «Наушники» и снимите модуль.',
      'Could not bring it back by itself. Open Headphones and take the module off.',
    );
  }
  return { heading, text };
}

export function GuardNote({ note, onClose }: { note: RepairOutcome; onClose(): void }) {
  const { heading, text } = guardNoteTexts(note);
  return (
    <div className={`guard-note${note.how === 'failed' ? ' bad' : ''}`} role="status" onClick={onClose}>
      <b>{heading}</b>
      <span>{text}</span>
    </div>
  );
}
