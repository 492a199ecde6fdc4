// One problem at a time, over every page: the first eligible finding of the report,
// with its fix, "don't show again" and a close that snoozes it for a week.

import { TriangleExclamationPoint, X } from 'lucide-react';
import { useState } from 'react';
import { tr } from '../i18n/lang';
import {
  bannerFindings,
  CLOSE_SNOOZE_MS,
  FIXED_SNOOZE_MS,
  neverShow,
  readNeverList,
  readSnoozeMap,
  snoozeCode,
} from './bannerLists';
import { actionOf, findingText } from './findingText';
import type { Finding } from './types';
import { markFinding } from './useDiagnostics';

export interface DiagBannerProps {
  findings: readonly Finding[];
  onFix(fix: string): Promise<unknown>;
  /** After a fix that worked: the checks run again, so every view shows what is left. */
  onFixed?(): void;
}

export function DiagBanner({ findings, onFix, onFixed }: DiagBannerProps) {
  // the lists live in storage; a change only needs a new render to be read again
  const [, setRound] = useState(0);
  const redraw = () => setRound((n) => n + 1);
  const [busy, setBusy] = useState<string | null>(null);

  const eligible = bannerFindings(findings, readSnoozeMap(), readNeverList(), Date.now());
  const f = eligible[0];
  if (!f) return null;
  const t = findingText(f);
  const action = actionOf(f);
  const bad = f.level === 'bad';

  const close = () => {
    snoozeCode(f.id, Date.now() + CLOSE_SNOOZE_MS);
    markFinding(f.id, 'dismissed');
    redraw();
  };
  const never = () => {
    neverShow(f.id);
    markFinding(f.id, 'dismissed');
    redraw();
  };
  const fix = () => {
    const id = f.id;
    setBusy(id);
    onFix(f.fix!).then(
      () => {
        markFinding(id, 'fixed');
        snoozeCode(id, Date.now() + FIXED_SNOOZE_MS);
        setBusy(null);
        onFixed?.();
      },
      () => setBusy(null),
    );
  };

  return (
    <div className={`diag${bad ? ' is-bad' : ''}`} role="alert" data-code={f.id}>
      <TriangleExclamationPoint className="diag-icon" size={18} aria-hidden="true" />
      <div className="diag-text">
        <b>{t.title}</b>
        {t.text && <p>{t.text}</p>}
        {eligible.length > 1 && (
          <p className="diag-more">
            {tr(
              `Ещё проблем: ${eligible.length - 1}. Все в Настройках → Проверка.`,
              `${eligible.length - 1} more in Settings → Check.`,
            )}
          </p>
        )}
        <div className="diag-btns">
          {action && (
            <button type="button" className="btn btn-main btn-sm diag-fix" disabled={busy === f.id} onClick={fix}>
              {busy === f.id ? tr('Секунду…', 'One moment…') : action}
            </button>
          )}
          <button type="button" className="btn btn-ghost btn-sm diag-never" onClick={never}>
            {tr('Больше не показывать', "Don't show again")}
          </button>
        </div>
      </div>
      <button type="button" className="upd-x" aria-label={tr('Закрыть', 'Close')} onClick={close}>
        <X size={16} aria-hidden="true" />
      </button>
    </div>
  );
}
