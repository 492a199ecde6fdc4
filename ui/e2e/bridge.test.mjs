// The built page inside a stand-in of the desktop shell: a bridge that answers the
// commands and records them, and emits the backend's events on request.

import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import {
  browserPerFile,
  ENGINE_READY,
  fastSplash,
  installLatenessProbe,
  installRecordingBridge,
  splashGone,
  stopClock,
  until,
  withAppIn,
} from './harness.mjs';

// The interface's delay before a hidden window's page sleeps (useWindowVisible.ts).
const SLEEP_DELAY_MS = 3000;

const HEADS = [-3, -3, -3, -3, -3, -3, -1, 1, 6.5, 14.5];
const BANDS = [31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000];

const file = browserPerFile();

/** A fresh context with the recording bridge; `fast` skips the splash (see `fastSplash`). */
async function withPage(opts, body) {
  const b = await file.browser.newPage();
  try {
    if (opts.fast) await fastSplash(b.page);
    const rec = await installRecordingBridge(b.page, opts);
    await body(b.page, rec, b);
  } finally {
    await b.close();
  }
}

describe('start-up in the desktop shell', () => {
  it('on an empty storage: backup_load, one reload, the start-up commands in order, backup_save 3 s later', async () => {
    const backup = {
      'aurvik-v1': JSON.stringify({
        on: true,
        preset: 'heads',
        gains: HEADS,
        volume: 0,
        balance: 0,
        strict: false,
        space: 0,
      }),
      'aurvik-lang': 'en',
    };
    await withPage({ answers: { ...ENGINE_READY, backup_load: JSON.stringify(backup) } }, async (page, rec) => {
      const probe = await installLatenessProbe(page);
      await page.goto(file.server.url);
      await until('backup_save', () => rec.names().includes('backup_save'));

      // diag_run follows the splash, which may leave before backup_save goes out
      const names = rec.names().filter((n) => n !== 'diag_run');
      assert.deepEqual(names.slice(0, names.indexOf('backup_save') + 1), [
        'backup_load',
        'sound_status',
        'install_ping',
        'sound_apply',
        'set_app_prefs',
        'tray_state',
        'diag_stats',
        'backup_save',
      ]);
      assert.equal(rec.documents(), 2, 'the page reloads exactly once after the restore');

      const by = (cmd) => rec.commands().find((c) => c.cmd === cmd);
      assert.deepEqual(by('install_ping').args, { lang: 'en' });
      assert.deepEqual(by('tray_state').args, { on: true, en: true });
      assert.deepEqual(by('set_app_prefs').args, {
        autostart: false,
        tray: true,
        hotkey: 'Ctrl + Alt + S',
        lang: 'en',
      });
      assert.deepEqual(by('diag_stats').args, { on: true });
      // the restored curve is the one sent: the built-in "heads" in its finer 13-filter form
      assert.match(by('sound_apply').args.config, /^Filter 13: ON PK Fc 20000 Hz Gain 18\.8 dB Q 1\.41$/m);

      // judged on the page's clock; a main thread the machine held up delays the save
      // timer as much as the probe's, and only that much is allowed on top
      const gap = by('backup_save').at - by('sound_apply').at;
      const late = await probe.lateness(by('sound_apply').at, by('backup_save').at);
      assert.ok(
        gap >= 2950 && gap < 3800 + late,
        `backup_save came ${gap} ms after the first sound_apply (timers ran up to ${late} ms late)`,
      );
      const saved = JSON.parse(by('backup_save').args.state);
      assert.equal(saved['aurvik-lang'], 'en');
      assert.equal(JSON.parse(saved['aurvik-v1']).preset, 'heads');
      assert.equal(by('backup_save').args.config, by('sound_apply').args.config);

      await splashGone(page);
      assert.equal(await page.textContent('.head h1'), 'Sharp');
    });
  });
});

describe('restore from the backup never loops', () => {
  const backup = JSON.stringify({ 'aurvik-lang': 'en', 'aurvik-prefs': '{"cue":false}' });
  const cases = [
    // setItem throws: nothing is written back, so no reload at all
    [
      'a storage that refuses writes',
      () =>
        (Storage.prototype.setItem = () => {
          throw new DOMException('full', 'QuotaExceededError');
        }),
      1,
    ],
    // writes land but are gone after the reload: one reload per session, then the page starts
    ['a storage that forgets on reload', () => localStorage.clear(), 2],
  ];
  for (const [what, breakStorage, documents] of cases) {
    it(`with ${what}: ${documents === 1 ? 'no reload' : 'one reload'}, then the normal start`, async () => {
      await withPage({ fast: true, answers: { ...ENGINE_READY, backup_load: backup } }, async (page, rec) => {
        await page.addInitScript(breakStorage);
        await page.goto(file.server.url);
        await splashGone(page);
        await until('the start-up', () => rec.names().includes('diag_stats'));
        assert.equal(rec.documents(), documents);
        assert.equal(rec.names().filter((n) => n === 'backup_load').length, 1);
        assert.equal(rec.names().filter((n) => n === 'sound_status').length, 1);
      });
    });
  }
});

describe('the backup on a full data folder', () => {
  it('a refused backup_save goes again, later each time and with the newest state, until one lands', async () => {
    // On a stopped page clock that only the test moves: every wait here is the page's own.
    const FULL = { reject: 'There is not enough space on the disk. (os error 112)' };
    await withAppIn(file.browser, file.server.url, { answers: ENGINE_READY, clock: true }, async (page, rec) => {
      const saves = () => rec.commands().filter((c) => c.cmd === 'backup_save');
      const pageNow = () => page.evaluate(() => performance.timeOrigin + performance.now());
      // the start's own backup lands; then the folder fills up
      while (saves().length === 0) await page.clock.runFor(500);
      await rec.answer('backup_save', FULL);
      const before = saves().length;
      const since = () => saves().slice(before);
      /** Moves the page clock in 500 ms steps until the nth save after the change has gone out. */
      const toSave = async (n) => {
        for (let i = 0; i < 200 && since().length < n; i++) {
          await page.clock.runFor(500);
          // the record travels to the test after the page's call
          await new Promise((r) => setTimeout(r, 5));
        }
        await until(`backup_save ${n} after the change`, () => since().length >= n, 5000);
      };

      const gain = async () => JSON.parse(await page.evaluate(() => localStorage.getItem('aurvik-v1'))).gains[2];
      const start = await gain();
      await page.focus('.node[data-band="2"]');
      await page.keyboard.press('ArrowUp');
      const changed = await pageNow();
      await toSave(2);
      // a change after two refusals: the next try must carry it
      await page.keyboard.press('ArrowUp');
      await page.keyboard.press('ArrowUp');
      await rec.answer('backup_save', null);
      await toSave(3);
      // and then no more: one landed
      await page.clock.runFor(120_000);
      await new Promise((r) => setTimeout(r, 200));

      const sent = since();
      assert.equal(sent.length, 3, `${sent.length} saves after the change`);
      const gaps = [sent[0].at - changed, sent[1].at - sent[0].at, sent[2].at - sent[1].at].map(Math.round);
      // 3 s after the change, then waits that grow: never a hammering of the backend
      assert.ok(gaps[0] >= 3000 && gaps[0] < 3600, `first save ${gaps[0]} ms after the change`);
      assert.ok(gaps[1] >= 5000 && gaps[2] >= 2 * gaps[1] - 600, `retries after ${gaps.slice(1)} ms`);
      const state = JSON.parse(sent[2].args.state);
      const stored = await page.evaluate(() => localStorage.getItem('aurvik-v1'));
      assert.equal(state['aurvik-v1'], stored);
      assert.equal(JSON.parse(stored).gains[2], start + 1.5);
      const applied = rec.commands().filter((c) => c.cmd === 'sound_apply');
      assert.equal(sent[2].args.config, applied[applied.length - 1].args.config);
    });
  });
});

describe('the equalizer page against the backend', () => {
  it('sends sound_apply at most once per 50 ms while a handle moves, ending with the current curve', async () => {
    // On a stopped page clock that only the test moves, 8 ms between moves: the
    // gaps are the throttle's own, not the machine's (a busy one can hold the page
    // up between the throttle reading its clock and the send being recorded).
    await withAppIn(
      file.browser,
      file.server.url,
      { answers: ENGINE_READY, clock: true, lang: 'en' },
      async (page, rec) => {
        const node = page.locator('.node[data-band="3"]');
        const box = await node.boundingBox();
        const x = box.x + box.width / 2;
        let y = box.y + box.height / 2;
        const start = rec.commands().length;
        const pageNow = () => page.evaluate(() => performance.now());
        await page.mouse.move(x, y);
        await page.mouse.down();
        const dragStart = await pageNow();
        for (let k = 0; k < 40; k++) {
          y -= 2;
          await page.mouse.move(x, y);
          await page.clock.runFor(8);
        }
        const dragMs = (await pageNow()) - dragStart;
        await page.mouse.up();
        await page.clock.runFor(150);

        const sends = rec
          .commands()
          .slice(start)
          .filter((c) => c.cmd === 'sound_apply');
        assert.ok(sends.length >= 3, `only ${sends.length} sends while dragging`);
        // The press and the 40 moves are 41 changes in 320 ms: the first at once,
        // then one each 50 ms, and the last state after the release.
        const most = Math.floor(dragMs / 50) + 3;
        assert.ok(sends.length <= most, `${sends.length} sends for 40 moves in ${dragMs} ms: not thinned out`);
        for (let i = 1; i < sends.length; i++) {
          const gap = sends[i].at - sends[i - 1].at;
          assert.ok(gap >= 50, `two sends ${gap.toFixed(1)} ms apart`);
        }

        const state = JSON.parse(await page.evaluate(() => localStorage.getItem('aurvik-v1')));
        assert.equal(state.preset, 'custom');
        assert.equal(state.on, true, 'moving a handle switches the sound on');
        assert.equal(Number(await node.getAttribute('aria-valuenow')), state.gains[3]);
        assert.ok(state.gains[3] > 0);
        const last = sends[sends.length - 1].args.config;
        BANDS.forEach((f, i) => {
          assert.ok(
            last.includes(`Filter ${i + 1}: ON PK Fc ${f} Hz Gain ${state.gains[i].toFixed(1)} dB Q 1.41\n`),
            `band ${f} Hz is not the current curve in:\n${last}`,
          );
        });
      },
    );
  });

  it('before the first status answer the handles work, the power switches wait and no overlay shows', async () => {
    const answers = { sound_status: { hold: true, value: { installed: true, devices: ['Headset'] } } };
    await withPage({ fast: true, answers }, async (page, rec) => {
      await page.goto(file.server.url);
      await splashGone(page);
      assert.equal(await page.locator('.rail-power').isDisabled(), true);
      assert.equal(await page.locator('.big-power').isDisabled(), true);
      assert.equal(await page.locator('.setup').count(), 0);
      await page.focus('.node[data-band="0"]');
      await page.keyboard.press('ArrowDown');
      assert.equal(await page.getAttribute('.node[data-band="0"]', 'aria-valuenow'), '4.5');
      await rec.release('sound_status');
      await page.waitForSelector('.rail-power:not(:disabled)');
      assert.equal(await page.textContent('.device .mq'), 'Headset');
    });
  });

  it('the arrow-key sequence plays the melody through play_tones', async () => {
    await withPage({ fast: true, answers: ENGINE_READY }, async (page, rec) => {
      await page.goto(file.server.url);
      await splashGone(page);
      for (const k of [
        'ArrowUp',
        'ArrowUp',
        'ArrowDown',
        'ArrowDown',
        'ArrowLeft',
        'ArrowRight',
        'ArrowLeft',
        'ArrowRight',
      ])
        await page.keyboard.press(k);
      const tones = await until('play_tones', () => rec.commands().find((c) => c.cmd === 'play_tones'));
      assert.deepEqual(tones.args.notes, [
        [523, 120],
        [659, 120],
        [784, 120],
        [1047, 170],
        [988, 120],
        [784, 120],
        [880, 150],
        [1047, 360],
      ]);
    });
  });

  it('without an installed engine shows the set-up overlay and disables the handles and presets', async () => {
    await withPage({ fast: true, answers: { sound_status: { installed: false, devices: [] } } }, async (page) => {
      await page.goto(file.server.url);
      await splashGone(page);
      await page.waitForSelector('.setup');
      assert.equal(await page.textContent('.setup-title'), 'Нужен звуковой модуль');
      assert.equal(await page.textContent('.setup-go'), 'Установить модуль');
      const nodes = page.locator('.node');
      assert.equal(await nodes.count(), 10);
      for (let i = 0; i < 10; i++) assert.equal(await nodes.nth(i).isDisabled(), true);
      assert.equal(await page.locator('.rp-hit').first().isDisabled(), true);
      assert.equal(await page.locator('.rail-power').isDisabled(), true);
      assert.equal(await page.locator('.big-power').isDisabled(), true);
      // the reset tool still changes the curve
      await page.click('.tools .icon-btn:nth-child(2)');
      assert.equal(await page.locator('.node[data-band="1"]').getAttribute('aria-valuenow'), '0');
    });
  });

  it('a set-up that was rolled back says so, busy until the answer, and does not ask for the status again', async () => {
    const answers = {
      sound_status: { installed: true, devices: [] },
      sound_install: { hold: true, rejectAfter: 'set-up failed: rolled back, and blocked device too' },
    };
    await withPage({ fast: true, answers }, async (page, rec) => {
      await page.goto(file.server.url);
      await splashGone(page);
      assert.equal(await page.textContent('.setup-title'), 'Подключите наушники');
      await page.click('.setup-go');
      await page.waitForSelector('.setup-go:disabled');
      assert.equal(await page.textContent('.setup-go'), 'Подключаем…');
      await rec.release('sound_install');
      await page.waitForSelector('.setup-err');
      assert.match(
        await page.textContent('.setup-err'),
        /^С этим устройством модуль не заработал, поэтому Aurvik сразу вернул всё как было\./,
      );
      assert.equal(await page.locator('.setup-go').isDisabled(), false);
      assert.deepEqual(
        rec.names().filter((n) => n === 'sound_status' || n === 'sound_install'),
        ['sound_status', 'sound_install'],
      );
    });
  });

  it('"aurvik-toggle" flips the sound and plays the cue; the power switches never do', async () => {
    await withPage({ fast: true, answers: ENGINE_READY }, async (page, rec) => {
      await page.goto(file.server.url);
      await splashGone(page);
      await rec.listening('aurvik-toggle');
      const cues = () => rec.commands().filter((c) => c.cmd === 'play_cue');

      await rec.emit('aurvik-toggle', null);
      await until('the cue', () => cues().length === 1);
      assert.deepEqual(cues()[0].args, { on: true, loud: false });
      await page.waitForSelector('.rail-power.is-on');
      await until('tray_state on', () => rec.commands().some((c) => c.cmd === 'tray_state' && c.args.on === true));

      await page.click('.rail-power');
      await page.waitForSelector('.rail-power:not(.is-on)');
      await page.click('.big-power');
      await page.waitForSelector('.big-power.is-on');
      await page.waitForTimeout(300);
      assert.equal(cues().length, 1, 'a power switch played the cue');

      await rec.emit('aurvik-toggle', null);
      await until('the off cue', () => cues().length === 2);
      assert.deepEqual(cues()[1].args, { on: false, loud: false });
    });
  });

  it('sleeps 3 s after the window was hidden, not after 2 s, and wakes on "aurvik-visible" true', async () => {
    await withPage({ answers: ENGINE_READY }, async (page, rec) => {
      // every class the app wears, with the page's time, so the 900 ms wake mark is
      // seen however late the test gets to look
      await page.addInitScript(() => {
        const seen = (window.__appClasses = []);
        new MutationObserver((list) => {
          for (const m of list)
            if (m.target instanceof Element && m.target.classList.contains('app'))
              seen.push([performance.timeOrigin + performance.now(), m.target.className]);
        }).observe(document, { subtree: true, attributes: true, attributeFilter: ['class'] });
      });
      const probe = await installLatenessProbe(page);
      await page.goto(file.server.url);
      await splashGone(page);
      await rec.listening('aurvik-visible');

      // Each event is stamped with the page's time as the page takes it, so the
      // rule is judged on the span the page saw, however late the test's own
      // steps come on a loaded machine.
      const emitAt = (visible) =>
        page.evaluate((v) => {
          const at = performance.timeOrigin + performance.now();
          window.__aurvikEmit('aurvik-visible', v);
          return at;
        }, visible);
      const asleepAfter = (from) =>
        page.evaluate((t) => window.__appClasses.find(([at, c]) => at >= t && /is-asleep/.test(c))?.[0], from);

      const shortFrom = await emitAt(false);
      await page.waitForTimeout(2000);
      const shortTo = await emitAt(true);
      assert.equal(await page.locator('.main').count(), 1);
      if (shortTo - shortFrom < SLEEP_DELAY_MS) {
        assert.equal(await asleepAfter(shortFrom), undefined, `asleep after ${shortTo - shortFrom} ms hidden`);
        assert.doesNotMatch(await page.getAttribute('.app', 'class'), /is-asleep|is-reshown/);
      }
      // (hidden for longer than the delay by the page's time: the test came too late
      // to show the short span, which the long one below then covers)
      await page.waitForSelector('.app:not(.is-asleep):not(.is-reshown)');

      const longFrom = await emitAt(false);
      await page.waitForSelector('.app.is-asleep');
      const slept = (await asleepAfter(longFrom)) - longFrom;
      const lateLong = await probe.lateness(longFrom, longFrom + slept);
      assert.ok(
        slept >= SLEEP_DELAY_MS - 5 && slept < SLEEP_DELAY_MS + 500 + lateLong,
        `asleep ${slept} ms after the window was hidden (timers ran up to ${lateLong} ms late)`,
      );
      assert.equal(await page.locator('.main').count(), 0, 'the page is still drawn');
      assert.equal(await page.locator('.calm').count(), 0, 'the background is still drawn');
      assert.equal(await page.locator('.rail').count(), 1, 'the rail stays');

      const wokeAt = await emitAt(true);
      await page.waitForSelector('.main .eq-page');
      await page.waitForSelector('.app:not(.is-reshown)');
      const seen = await page.evaluate((t) => window.__appClasses.filter(([at]) => at >= t), longFrom);
      const on = seen.findIndex(([, c]) => /is-reshown/.test(c));
      assert.ok(on >= 0, 'the wake never marked the app as reshown');
      assert.doesNotMatch(seen[on][1], /is-asleep/, 'the mark came before the page woke');
      const off = seen.findIndex(([, c], i) => i > on && !/is-reshown/.test(c));
      // From the wake as the page took it: the mark's own start is seen only once the
      // task that drew the woken page has ended, which a loaded machine draws out.
      const held = seen[off][0] - wokeAt;
      const late = await probe.lateness(wokeAt, seen[off][0]);
      assert.ok(
        held >= 895 && held < 1400 + late,
        `the reshown mark ended ${held} ms after the wake (timers ran up to ${late} ms late)`,
      );
    });
  });

  it('a repair note shows the device as text and asks for the status again', async () => {
    await withPage({ fast: true, answers: ENGINE_READY }, async (page, rec) => {
      await page.goto(file.server.url);
      await splashGone(page);
      // the note stays its 15 s of page time, however long a loaded machine takes to read it
      await stopClock(page);
      await rec.listening('aurvik-repaired');
      const before = rec.names().filter((n) => n === 'sound_status').length;
      await rec.emit('aurvik-repaired', { how: 'detach', device: '<i>Headset</i> (BT)' });
      await page.waitForSelector('.guard-note');
      assert.match(await page.textContent('.guard-note'), /Модуль снят с устройства «<i>Headset<\/i> \(BT\)»/);
      assert.equal(await page.locator('.guard-note i').count(), 0);
      await until('sound_status again', () => rec.names().filter((n) => n === 'sound_status').length === before + 1);
      await page.click('.guard-note');
      assert.equal(await page.locator('.guard-note').count(), 0);
    });
  });
});
