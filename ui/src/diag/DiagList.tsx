// The full diagnostics list of the Settings page: a head with the verdict and the
// "Check" button, the five animated scan steps, and one row per shown finding.

import { Info, ShieldCheck, TriangleExclamationPoint } from 'lucide-react';
import { useEffect, useState, type CSSProperties } from 'react';
import { isInApp } from '../bridge';
import { ruPlural, tr, trPair } from '../i18n/lang';
import { actionOf, categoryOf, DIAG_CATEGORIES, findingText } from './findingText';
import { isProblem, type DiagResult, type Finding } from './types';
import { markFinding } from './useDiagnostics';

export const SCAN_STEP_MS = 420;
export const SCAN_STEPS = DIAG_CATEGORIES.length;

export interface DiagListProps {
  report: DiagResult | null;
  busy: boolean;
  onRun(): void;
  onFix(fix: string): Promise<unknown>;
}

export type HeadState = 'scan' | 'idle' | 'bad' | 'info' | 'ok';

export function headState(scanning: boolean, report: DiagResult | null, shown: readonly Finding[]): HeadState {
  if (scanning) return 'scan';
  if (!report) return 'idle';
  if (shown.some(isProblem)) return 'bad';
  return shown.length > 0 ? 'info' : 'ok';
}

export function foundTitle(n: number): string {
  return tr(
    `Нашли ${n} ${ruPlural(n, 'проблему', 'проблемы', 'проблем')}`,
    `Found ${n} ${n === 1 ? 'problem' : 'problems'}`,
  );
}

function headText(state: HeadState, step: number, report: DiagResult | null, problems: number): [string, string] {
  const checksLine = () =>
    tr(
      `${report?.checks ?? 0} проверок звука, драйверов и Windows. Работает само, без интернета`,
      `${report?.checks ?? 0} checks of sound, drivers and Windows. Runs by itself, offline`,
    );
  switch (state) {
    case 'scan':
      return [tr('Проверяем…', 'Checking…'), `${trPair(DIAG_CATEGORIES[Math.min(step, SCAN_STEPS - 1)]!)}…`];
    case 'idle':
      return [
        tr('Ещё не проверяли', 'Not checked yet'),
        tr(
          'Ищет проблемы со звуком, драйверами и Windows. Работает само, без интернета',
          'Looks for problems with sound, drivers and Windows. Runs by itself, offline',
        ),
      ];
    case 'bad':
      return [foundTitle(problems), checksLine()];
    case 'info':
      return [tr('Проблем нет, есть заметки', 'No problems, a few notes'), checksLine()];
    case 'ok':
      return [tr('Всё в порядке', 'All good'), checksLine()];
  }
}

export function DiagList({ report, busy, onRun, onFix }: DiagListProps) {
  const [hidden, setHidden] = useState<ReadonlySet<string>>(() => new Set());
  const [step, setStep] = useState(-1);
  const [scans, setScans] = useState(0);
  const scanning = step >= 0;

  // each step lasts its 420 ms from its own start, whenever the run answers
  useEffect(() => {
    if (step < 0 || step >= SCAN_STEPS) return;
    const t = setTimeout(() => setStep((s) => s + 1), SCAN_STEP_MS);
    return () => clearTimeout(t);
  }, [step]);
  // every step has played; the scan ends once the forced run has answered
  useEffect(() => {
    if (step < SCAN_STEPS || busy) return;
    setStep(-1);
    setScans((n) => n + 1);
  }, [step, busy]);

  const all = report?.findings ?? [];
  const shown = all.filter((f) => !hidden.has(f.id));
  const problems = shown.filter(isProblem).length;
  const state = headState(scanning, report, shown);
  const [title, line] = headText(state, step, report, problems);

  const check = () => {
    if (scanning) return;
    setHidden(new Set());
    setStep(0);
    onRun();
  };
  const hide = (id: string) => {
    setHidden((h) => new Set([...h, id]));
    if (isInApp()) markFinding(id, 'dismissed');
  };
  const fix = (f: Finding) => {
    onFix(f.fix!).then(
      () => onRun(),
      () => {},
    );
  };

  const badge =
    state === 'scan' ? (
      <span className="diag-sweep" />
    ) : (
      <span key={scans} className="diag-pop">
        {state === 'bad' ? (
          <TriangleExclamationPoint size={20} aria-hidden="true" />
        ) : state === 'info' ? (
          <Info size={20} aria-hidden="true" />
        ) : (
          <ShieldCheck size={20} aria-hidden="true" />
        )}
      </span>
    );

  return (
    <div className="diag-list">
      <div className={`diag-head is-${state}`}>
        <div className="diag-badge">{badge}</div>
        <div className="diag-head-text">
          <b>{title}</b>
          <span>{line}</span>
        </div>
        <button type="button" className="btn diag-run" disabled={scanning || busy} onClick={check}>
          {scanning ? tr('Проверяем…', 'Checking…') : tr('Проверить', 'Check')}
        </button>
        {scanning && <div className="diag-bar" style={{ width: `${Math.min(1, (step + 0.5) / SCAN_STEPS) * 100}%` }} />}
      </div>

      {(scanning || scans > 0) && (
        <div className="diag-steps" role="list" aria-label={tr('Шаги проверки', 'Check steps')}>
          {DIAG_CATEGORIES.map((c, i) => {
            const phase = !scanning || i < step ? 'is-done' : i === step ? 'is-now' : 'is-wait';
            const count = all.filter((f) => isProblem(f) && categoryOf(f.id) === c.id).length;
            const Icon = c.icon;
            return (
              <div
                key={c.id}
                role="listitem"
                className={`diag-step ${phase}${phase === 'is-done' && count > 0 ? ' has-bad' : ''}`}
                data-cat={c.id}
              >
                <span className="diag-step-ic">
                  <Icon size={16} aria-hidden="true" />
                </span>
                <span className="diag-step-t">{trPair(c)}</span>
                <span className="diag-step-r">
                  {phase === 'is-now' && <span className="diag-spin" />}
                  {phase === 'is-done' &&
                    (count > 0 ? (
                      <span className="diag-count">{count}</span>
                    ) : (
                      <svg className="diag-tick" viewBox="0 0 16 16" width={16} height={16} aria-hidden="true">
                        <path d="M3.5 8.5l3 3 6-7" />
                      </svg>
                    ))}
                </span>
              </div>
            );
          })}
        </div>
      )}

      {!scanning &&
        shown.map((f, i) => {
          const t = findingText(f);
          const action = actionOf(f);
          const kind = f.level === 'info' ? 'is-info' : f.level === 'bad' ? 'is-bad' : 'is-warn';
          return (
            <div
              key={`${scans}:${i}:${f.id}`}
              className={`diag-item ${kind}${f.shadow ? ' is-shadow' : ''}`}
              data-code={f.id}
              style={{ '--i': i } as CSSProperties}
            >
              {f.level === 'info' ? (
                <Info className="diag-item-ic" size={18} aria-hidden="true" />
              ) : (
                <TriangleExclamationPoint className="diag-item-ic" size={18} aria-hidden="true" />
              )}
              <div className="diag-item-text">
                <b>{t.title}</b>
                {t.text && <p>{t.text}</p>}
                {f.shadow && (
                  <p className="diag-shadow">
                    {tr('Новая проверка, пока только наблюдает', 'A new check, only watching for now')}
                  </p>
                )}
              </div>
              <div className="diag-acts">
                {action && (
                  <button type="button" className="btn btn-main btn-sm" onClick={() => fix(f)}>
                    {action}
                  </button>
                )}
                <button type="button" className="btn btn-ghost btn-sm diag-hide" onClick={() => hide(f.id)}>
                  {tr('Скрыть', 'Hide')}
                </button>
              </div>
            </div>
          );
        })}
    </div>
  );
}
