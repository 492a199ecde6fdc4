import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { buildEngineConfig } from '../engine/engineConfig';
import { defaultEqState } from '../eq/model';
import { MemoryStorage } from '../testing/memoryStorage';
import { collectBackupState, createBackupScheduler, restoreFromBackup, type BackupDeps } from './backup';

function deps(reply: unknown, inApp = true) {
  const calls: { cmd: string; args: object }[] = [];
  const d: BackupDeps = {
    inApp: () => inApp,
    invoke: async (cmd, args) => {
      calls.push({ cmd, args });
      if (reply instanceof Error) throw reply.message;
      return reply;
    },
  };
  return { d, calls };
}

let local: MemoryStorage;
let session: MemoryStorage;
function use(l: MemoryStorage, s: MemoryStorage = new MemoryStorage()) {
  local = l;
  session = s;
  vi.stubGlobal('localStorage', l);
  vi.stubGlobal('sessionStorage', s);
}

beforeEach(() => use(new MemoryStorage()));
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('collectBackupState', () => {
  it('mirrors the "aurvik-" entries in storage order, without the update check memory', () => {
    local.seed({
      'aurvik-lang': 'en',
      other: 'x',
      'aurvik-update-checked': '123',
      'aurvik-v1': '{"on":true}',
      'aurvik-update-checked-v': '',
      'aurvik-update-snooze': '1.9.0|5',
    });
    expect(collectBackupState()).toBe(
      JSON.stringify({ 'aurvik-lang': 'en', 'aurvik-v1': '{"on":true}', 'aurvik-update-snooze': '1.9.0|5' }),
    );
  });
  it('gives an empty object when storage cannot be listed', () => {
    use(new MemoryStorage({ broken: true }));
    expect(collectBackupState()).toBe('{}');
  });
});

describe('scheduleBackup', () => {
  it('sends once, 3 s after the last of a series of changes, with the state text and the last engine text', async () => {
    vi.useFakeTimers();
    const { d, calls } = deps(null);
    const schedule = createBackupScheduler(d);
    const first = { ...defaultEqState(), on: true };
    const last = { ...first, volume: -3 };
    schedule(first);
    vi.advanceTimersByTime(2000);
    schedule(last);
    local.seed({ 'aurvik-lang': 'en' });
    vi.advanceTimersByTime(2999);
    expect(calls).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(calls).toEqual([
      { cmd: 'backup_save', args: { state: '{"aurvik-lang":"en"}', config: buildEngineConfig(last) } },
    ]);
  });
  it('a refused save throws nothing out of its timer; preview mode sends nothing', async () => {
    vi.useFakeTimers();
    const refused = deps(new Error('too large'));
    createBackupScheduler(refused.d)(defaultEqState());
    vi.advanceTimersByTime(3000);
    await Promise.resolve();
    expect(refused.calls).toHaveLength(1);
    const preview = deps(null, false);
    createBackupScheduler(preview.d)(defaultEqState());
    vi.advanceTimersByTime(10000);
    expect(preview.calls).toEqual([]);
  });
});

describe('a refused backup', () => {
  /** A backend that refuses the first `refusals` saves and takes the rest. */
  function flaky(refusals: number) {
    const sent: { at: number; config: string }[] = [];
    const d: BackupDeps = {
      inApp: () => true,
      invoke: async (_cmd, args) => {
        sent.push({ at: Date.now(), config: (args as { config: string }).config });
        if (sent.length <= refusals) throw 'No space left on device (os error 28)';
        return null;
      },
    };
    return { d, sent };
  }
  /** Moves the fake clock in 100 ms steps, letting each reply settle. */
  async function run(ms: number) {
    for (let t = 0; t < ms; t += 100) await vi.advanceTimersByTimeAsync(100);
  }

  it.each([
    // refusals, times of the sends after the change (ms)
    [0, [3000]],
    [2, [3000, 8000, 18000]],
    [5, [3000, 8000, 18000, 38000, 68000, 98000]],
  ])('after %i refusals is sent again after 5, 10, 20, then every 30 s, until one lands', async (refusals, times) => {
    vi.useFakeTimers({ now: 0 });
    const { d, sent } = flaky(refusals);
    createBackupScheduler(d)(defaultEqState());
    await run(200_000);
    expect(sent.map((s) => s.at)).toEqual(times);
  });

  it('a retry carries the newest state, and changes while retrying do not bring it forward', async () => {
    vi.useFakeTimers({ now: 0 });
    const { d, sent } = flaky(1);
    const schedule = createBackupScheduler(d);
    const first = { ...defaultEqState(), on: true };
    const newer = { ...first, volume: -4 };
    schedule(first);
    await run(3500);
    for (let i = 0; i < 40; i++) {
      schedule({ ...newer, balance: i / 100 });
      await run(100);
    }
    schedule(newer);
    await run(20_000);
    expect(sent.map((s) => s.at)).toEqual([3000, 8000]);
    expect(sent[1]?.config).toBe(buildEngineConfig(newer));
    // once one has landed, changes are mirrored 3 s after the last again
    schedule(first);
    await run(3000);
    expect(sent.map((s) => s.at)).toEqual([3000, 8000, 30500]);
  });

  it('sends one save at a time: one that comes due during a slow refusal waits for its retry', async () => {
    vi.useFakeTimers({ now: 0 });
    const sent: number[] = [];
    const d: BackupDeps = {
      inApp: () => true,
      invoke: (_cmd, _args) => {
        sent.push(Date.now());
        return new Promise((_resolve, reject) => setTimeout(() => reject('slow disk'), 4000));
      },
    };
    const schedule = createBackupScheduler(d);
    schedule(defaultEqState());
    await run(3500);
    schedule({ ...defaultEqState(), volume: 2 });
    await run(20_000);
    // refused at 7000, so the next goes at 12000, refused at 16000, next at 26000
    expect(sent).toEqual([3000, 12000]);
  });
});

describe('restoreFromBackup', () => {
  const backup = JSON.stringify({ 'aurvik-v1': '{"on":true}', 'aurvik-lang': 'en' });

  it('writes the entries back and asks for a reload', async () => {
    const { d, calls } = deps(backup);
    expect(await restoreFromBackup(d)).toBe(true);
    expect(calls.map((c) => c.cmd)).toEqual(['backup_load']);
    expect(local.snapshot()).toEqual({ 'aurvik-v1': '{"on":true}', 'aurvik-lang': 'en' });
  });

  it('does not ask the backend while any "aurvik-" entry exists, nor in preview mode', async () => {
    local.seed({ 'aurvik-onboarded': '1' });
    const withEntry = deps(backup);
    expect(await restoreFromBackup(withEntry.d)).toBe(false);
    expect(withEntry.calls).toEqual([]);
    use(new MemoryStorage());
    const preview = deps(backup, false);
    expect(await restoreFromBackup(preview.d)).toBe(false);
    expect(preview.calls).toEqual([]);
  });

  it.each([
    ['a storage that cannot be listed', () => use(new MemoryStorage({ broken: true }))],
    ['no storage at all', () => vi.stubGlobal('localStorage', undefined)],
    [
      'a listing that fails partway',
      () => {
        const s = new MemoryStorage();
        s.seed({ other: 'x', more: 'y' });
        let calls = 0;
        vi.spyOn(s, 'key').mockImplementation((i) => {
          if (++calls > 1) throw new Error('SecurityError');
          return ['other', 'more'][i] ?? null;
        });
        use(s);
      },
    ],
  ])('does not ask the backend with %s', async (_w, arrange) => {
    arrange();
    const { d, calls } = deps(backup);
    expect(await restoreFromBackup(d)).toBe(false);
    expect(calls).toEqual([]);
  });

  it.each([
    ['null', null],
    ['an empty text', ''],
    ['not JSON', '{"aurvik-v1":'],
    ['a list', '["aurvik-v1"]'],
    ['members that are not texts', JSON.stringify({ 'aurvik-v1': { on: true }, 'aurvik-lang': 5 })],
    ['keys without the prefix', JSON.stringify({ v1: '{}', lang: 'en' })],
    ['a failed call', new Error('no APPDATA')],
  ])('restores nothing from %s', async (_w, reply) => {
    const { d } = deps(reply);
    expect(await restoreFromBackup(d)).toBe(false);
    expect(local.snapshot()).toEqual({});
  });

  it('a storage that refuses or drops writes never asks for a reload', async () => {
    for (const opts of [{ refuseWrites: true }, { dropWrites: true }]) {
      use(new MemoryStorage(opts));
      expect(await restoreFromBackup(deps(backup).d)).toBe(false);
    }
  });

  it('reloads at most once per session, even if the storage forgets across the reload', async () => {
    const s = new MemoryStorage();
    use(new MemoryStorage(), s);
    expect(await restoreFromBackup(deps(backup).d)).toBe(true);
    use(new MemoryStorage(), s); // the reload finds the storage empty again
    const again = deps(backup);
    expect(await restoreFromBackup(again.d)).toBe(false);
    expect(again.calls).toEqual([]);
    expect(session.getItem('aurvik-restored')).toBe('1');
  });
});
