// The interface's view of the equalizer engine and the wrappers of the engine
// commands. Only the status query swallows its failure (as "missing"); the set-up
// commands hand the backend's error text to their caller.

import { invoke, isInApp } from '../bridge';
import { tr } from '../i18n/lang';

export type EngineState =
  { kind: 'ready'; devices: string[] } | { kind: 'nodevice' } | { kind: 'missing' } | { kind: 'web' };

export type EngineKind = EngineState['kind'];

/** A reply of sound_status: {installed, devices}. Anything malformed counts as missing. */
export function engineStateFromStatus(reply: unknown): EngineState {
  if (typeof reply !== 'object' || reply === null) return { kind: 'missing' };
  const r = reply as { installed?: unknown; devices?: unknown };
  if (r.installed !== true) return { kind: 'missing' };
  const devices = Array.isArray(r.devices) ? r.devices.filter((d): d is string => typeof d === 'string') : [];
  return devices.length > 0 ? { kind: 'ready', devices } : { kind: 'nodevice' };
}

export async function querySoundStatus(): Promise<EngineState> {
  if (!isInApp()) return { kind: 'web' };
  try {
    return engineStateFromStatus(await invoke('sound_status', {}));
  } catch {
    return { kind: 'missing' };
  }
}

export function installEngine(): Promise<unknown> {
  return invoke('sound_install', {});
}

export function removeEngine(): Promise<unknown> {
  return invoke('sound_remove', {});
}

export function openDevicePicker(): Promise<unknown> {
  return invoke('sound_open_devices', {});
}

/** Ready or preview: the power switches and the curve reach a working engine. */
export function engineUsable(e: EngineState | null): boolean {
  return e !== null && (e.kind === 'ready' || e.kind === 'web');
}

/** Missing or without a device: the set-up overlay shows. Unknown yet: neither. */
export function engineNeedsSetup(e: EngineState | null): boolean {
  return e !== null && (e.kind === 'missing' || e.kind === 'nodevice');
}

/** The message for a failed set-up, chosen by the first text the failure contains. */
export function setupErrorText(failure: string): string {
  if (failure.includes('no playback device'))
    return tr(
      'Модуль на месте, но не нашлось подключённых наушников или колонок. Подключите их и нажмите ещё раз.',
      'The module is there, but no headphones or speakers are plugged in. Plug them in and press again.',
    );
  if (failure.includes('rolled back'))
    return tr(
      'С этим устройством модуль не заработал, поэтому Aurvik сразу вернул всё как было. Звук в порядке. Напишите нам в Discord, разберёмся.',
      'The module did not work with this device, so Aurvik put everything back at once. Your sound is fine. Tell us in Discord and we will sort it out.',
    );
  if (failure.includes('blocked device'))
    return tr(
      'На этом устройстве модуль уже один раз мешал звуку, поэтому Aurvik его не трогает. Напишите нам в Discord.',
      'The module already got in the way of sound on this device once, so Aurvik leaves it alone. Tell us in Discord.',
    );
  return tr(
    'Не получилось. Нажмите «Да» в окне Windows, оно появится после нажатия.',
    'That did not work. Press Yes in the Windows prompt that appears.',
  );
}
