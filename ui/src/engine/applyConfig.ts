// Sends the engine text of the newest state, at most once per 50 ms: the first change
// after a quiet spell at once, the last state of a burst always.

import { invoke, isInApp } from '../bridge';
import type { EqState } from '../eq/model';
import { buildEngineConfig } from './engineConfig';

export const APPLY_INTERVAL_MS = 50;

export interface ConfigSenderDeps {
  inApp(): boolean;
  send(config: string): void;
  now(): number;
}

export function createConfigSender(deps: ConfigSenderDeps): (state: EqState) => void {
  let pending: EqState | null = null;
  // No send yet: the first change goes out at once, however soon after the
  // page's time origin it comes (the start-up's sound_apply keeps its place).
  let lastSend = Number.NEGATIVE_INFINITY;
  let timer: ReturnType<typeof setTimeout> | null = null;

  const sendNow = () => {
    timer = null;
    if (!pending) return;
    const config = buildEngineConfig(pending);
    pending = null;
    lastSend = deps.now();
    deps.send(config);
  };

  return (state: EqState) => {
    if (!deps.inApp()) return;
    pending = state;
    const wait = APPLY_INTERVAL_MS - (deps.now() - lastSend);
    if (wait <= 0) {
      if (timer !== null) clearTimeout(timer);
      sendNow();
    } else if (timer === null) {
      timer = setTimeout(sendNow, wait);
    }
  };
}

/** The reply (null or the writer's refusal) is not looked at: the engine keeps its last text. */
export const applyConfig = createConfigSender({
  inApp: isInApp,
  send: (config) => {
    invoke('sound_apply', { config }).catch(() => {});
  },
  now: () => performance.now(),
});
