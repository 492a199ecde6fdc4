// @vitest-environment happy-dom
// The list's own actions: a row's fix, hiding rows until the next check.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../i18n/lang';
import { act, render } from '../testing/render';
import { DiagList } from './DiagList';
import type { DiagResult } from './types';

const report: DiagResult = {
  findings: [
    { id: 's42', level: 'bad', fix: 'setup', detail: null, shadow: false },
    { id: 's47', level: 'warn', fix: null, detail: '2', shadow: false },
  ],
  checks: 28,
  ms: 500,
};

beforeEach(() => setLanguage('ru'));
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  document.body.innerHTML = '';
});

const flush = () => act(async () => {});

describe('DiagList', () => {
  it.each([
    ['succeeds', () => Promise.resolve(null), 1],
    ['fails', () => Promise.reject('cancelled'), 0],
  ])('a row fix that %s: forced runs %s, no mark', async (_w, outcome, runs) => {
    const sent: string[] = [];
    vi.stubGlobal('__AURVIK__', { invoke: async (c: string) => sent.push(c), listen: () => 1, unlisten: () => {} });
    const onRun = vi.fn();
    const onFix = vi.fn(outcome);
    const r = render(<DiagList report={report} busy={false} onRun={onRun} onFix={onFix} />);
    act(() => r.container.querySelector<HTMLButtonElement>('.diag-item[data-code="s42"] .btn-main')!.click());
    await flush();
    expect(onFix).toHaveBeenCalledWith('setup');
    expect(onRun).toHaveBeenCalledTimes(runs);
    expect(sent).toEqual([]);
    expect(r.container.querySelector('.diag-item[data-code="s47"] .btn-main')).toBeNull();
  });

  it('hidden rows come back with the next check, which waits for a busy run', async () => {
    vi.useFakeTimers();
    const onRun = vi.fn();
    const el = (busy: boolean) => (
      <DiagList report={report} busy={busy} onRun={onRun} onFix={() => Promise.resolve()} />
    );
    const r = render(el(false));
    act(() => r.container.querySelector<HTMLButtonElement>('.diag-item[data-code="s42"] .diag-hide')!.click());
    expect(r.container.querySelector('.diag-head')!.className).toContain('is-bad');
    expect(r.container.querySelector('.diag-head-text b')!.textContent).toBe('Нашли 1 проблему');
    act(() => r.container.querySelector<HTMLButtonElement>('.diag-run')!.click());
    r.rerender(el(true));
    for (let i = 0; i < 8; i++) act(() => vi.advanceTimersByTime(420));
    // all steps played, the run still busy: the scan holds
    expect(r.container.querySelector('.diag-head')!.className).toContain('is-scan');
    expect(r.container.querySelectorAll('.diag-step.is-done')).toHaveLength(5);
    r.rerender(el(false));
    expect(r.container.querySelector('.diag-head')!.className).toContain('is-bad');
    expect([...r.container.querySelectorAll<HTMLElement>('.diag-item')].map((e) => e.dataset.code)).toEqual([
      's42',
      's47',
    ]);
    expect(onRun).toHaveBeenCalledTimes(1);
  });
});
