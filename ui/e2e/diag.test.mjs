// The diagnostics view against a recording stand-in of the desktop shell: which
// results it keeps, the banner's order and memory, the scan steps on the page clock,
// and the silent fixes.

import assert from 'node:assert/strict';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import {
  browserPerFile,
  ENGINE_READY,
  fastSplash,
  SCREENSHOTS,
  splashGone,
  until,
  withAppIn,
  SHARP_ON,
} from './harness.mjs';

const DAY = 86_400_000;
const F = (id, level, fix = null, extra = {}) => ({ id, level, fix, detail: null, shadow: false, ...extra });
const result = (findings, ms = 800) => ({ findings, checks: 28, ms });

const file = browserPerFile();

const withApp = ({ answers = {}, ...opts } = {}, body) =>
  withAppIn(file.browser, file.server.url, { answers: { ...ENGINE_READY, ...answers }, ...opts }, body);

const openSettings = async (page) => {
  await page.click('.rail-btn[data-id="settings"]');
  await page.waitForSelector('.diag-list');
};
const headTitle = (page) => page.textContent('.diag-head-text b');
const rows = (page) => page.locator('.diag-item').evaluateAll((els) => els.map((e) => e.dataset.code));
const marks = (rec) =>
  rec
    .commands()
    .filter((c) => c.cmd === 'diag_mark')
    .map((c) => `${c.args.id}:${c.args.what}`);
const runs = (rec) =>
  rec
    .commands()
    .filter((c) => c.cmd === 'diag_run')
    .map((c) => c.args);
const phases = (page) => page.locator('.diag-step').evaluateAll((els) => els.map((e) => e.className.split(' ')[1]));

/**
 * Moves the stopped page clock on by whole scan steps. Each step's timer is set only
 * once the page has drawn the step before, so the clock goes one step at a time.
 */
async function scanSteps(page, n) {
  for (let i = 0; i < n; i++) {
    const done = (await phases(page)).filter((p) => p === 'is-done').length;
    await page.clock.fastForward(420);
    await until(`scan step ${done + 1}`, async () => {
      const now = await phases(page);
      return now.length === 0 || now.filter((p) => p === 'is-done').length > done;
    });
  }
}

describe('which result is shown', () => {
  it('an empty early answer (ms 0) keeps the report; an event always replaces it', async () => {
    await withApp({ answers: { diag_run: result([F('s42', 'bad', 'setup')]) } }, async (page, rec) => {
      await until('the first run', () => runs(rec).length === 1);
      assert.deepEqual(runs(rec)[0], { force: false, stats: true });
      await openSettings(page);
      await page.waitForSelector('.diag-item[data-code="s42"]');

      await rec.answer('diag_run', { findings: [], checks: 0, ms: 0 });
      await page.click('.switch[aria-label="Статистика"]');
      await until('a run with the new switch', () => runs(rec).length === 2);
      assert.deepEqual(runs(rec)[1], { force: false, stats: false });
      await page.waitForTimeout(200);
      assert.deepEqual(await rows(page), ['s42']);

      await rec.emit('aurvik-diag', { findings: [], checks: 0, ms: 0 });
      await page.waitForSelector('.diag-head.is-ok');
      assert.equal(await headTitle(page), 'Всё в порядке');
    });
  });

  it('before any real run the list reads "Not checked yet"; in the preview it never asks', async () => {
    await withApp({ lang: 'en', answers: { diag_run: { findings: [], checks: 0, ms: 0 } } }, async (page, rec) => {
      await until('the first run', () => runs(rec).length === 1);
      await openSettings(page);
      assert.equal(await headTitle(page), 'Not checked yet');
      assert.equal(await page.locator('.diag').count(), 0);
    });
    const b = await file.browser.newPage();
    try {
      await fastSplash(b.page);
      await b.page.goto(file.server.url);
      await splashGone(b.page);
      await openSettings(b.page);
      assert.equal(await headTitle(b.page), 'Ещё не проверяли');
      await b.page.click('.diag-run');
      assert.equal(await b.page.locator('.diag-step').count(), 5);
      assert.deepEqual(b.errors, []);
    } finally {
      await b.close();
    }
  });

  it('payloads of the wrong shape are ignored; unknown codes and long or marked-up details are text', async () => {
    const long = '<img src=x onerror="window.__pwned=1">' + 'Ж'.repeat(10_000);
    await withApp({ answers: { diag_run: result([F('s43', 'warn', 'setup')]) } }, async (page, rec) => {
      await rec.listening('aurvik-diag');
      await page.waitForSelector('.diag[data-code="s43"]');
      for (const bad of ['text', 42, [1, 2], { findings: 'none' }, { findings: null }])
        await rec.emit('aurvik-diag', bad);
      await page.waitForTimeout(100);
      assert.equal(await page.getAttribute('.diag', 'data-code'), 's43', 'a bad payload changed the report');

      await rec.emit(
        'aurvik-diag',
        result([
          F('q77', 'bad', 'setup', { detail: long }),
          F('s49', 'info', null, { detail: long }),
          { id: 's42' },
          null,
        ]),
      );
      await page.waitForSelector('.diag[data-code="q77"]');
      assert.equal(await page.textContent('.diag-text b'), 'q77');
      assert.equal(await page.locator('.diag .diag-fix').count(), 0, 'an unknown code got a button');
      const box = await page.locator('.diag').boundingBox();
      assert.ok(box.width <= 400.5, `banner ${box.width} px wide`);
      await openSettings(page);
      assert.deepEqual(await rows(page), ['q77', 's49']);
      assert.match(await page.textContent('.diag-item[data-code="s49"] b'), /^Работают эффекты драйвера: <img src=x/);
      assert.equal(await page.locator('.diag-list img, .diag img').count(), 0);
      assert.equal(await page.evaluate(() => window.__pwned), undefined);
      const fits = await page.evaluate(
        () => document.querySelector('.main').scrollWidth <= document.querySelector('.main').clientWidth,
      );
      assert.ok(fits, 'a long detail widened the page');
    });
  });
});

describe('the banner', () => {
  const three = result([F('s43', 'warn', 'setup'), F('s42', 'bad', 'setup'), F('s51', 'bad', 'setup')]);

  it('shows bad findings first with the count of the others; closing shows the next; a week later they are back', async () => {
    await withApp({ answers: { diag_run: three }, clock: true }, async (page, rec) => {
      await page.waitForSelector('.diag[data-code="s42"]');
      assert.match(await page.getAttribute('.diag', 'class'), /is-bad/);
      assert.equal(await page.textContent('.diag-more'), 'Ещё проблем: 2. Все в Настройках → Проверка.');
      await page.click('.diag .upd-x');
      assert.equal(await page.getAttribute('.diag', 'data-code'), 's51');
      await page.click('.diag .upd-x');
      assert.equal(await page.getAttribute('.diag', 'data-code'), 's43');
      assert.equal(await page.locator('.diag-more').count(), 0);
      await page.click('.diag .diag-never');
      assert.equal(await page.locator('.diag').count(), 0);
      await until('the dismissals', () => marks(rec).length === 3);
      assert.deepEqual(marks(rec), ['s42:dismissed', 's51:dismissed', 's43:dismissed']);

      const snooze = JSON.parse(await page.evaluate(() => localStorage.getItem('aurvik-diag-snooze')));
      const now = await page.evaluate(() => Date.now());
      assert.ok(Math.abs(snooze.s42 - (now + 7 * DAY)) < 5000);
      assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('aurvik-diag-never'))), ['s43']);

      await page.clock.fastForward(7 * DAY - 60_000);
      await rec.emit('aurvik-diag', three);
      await page.waitForTimeout(100);
      assert.equal(await page.locator('.diag').count(), 0, 'back before the week is over');
      await page.clock.fastForward(120_000);
      await rec.emit('aurvik-diag', three);
      await page.waitForSelector('.diag[data-code="s42"]');
      assert.equal(
        await page.textContent('.diag-more'),
        'Ещё проблем: 1. Все в Настройках → Проверка.',
        'the never list let s43 back',
      );
    });
  });

  it('a fix from the banner waits for the set-up, marks it fixed and hides it for 10 minutes; a failed one keeps it', async () => {
    const answers = { diag_run: three, sound_install: { delayMs: 500, rejectAfter: 'cancelled' } };
    await withApp({ answers, clock: true }, async (page, rec) => {
      await page.waitForSelector('.diag[data-code="s42"]');
      await page.click('.diag .diag-fix');
      assert.equal(await page.textContent('.diag .diag-fix'), 'Секунду…');
      assert.equal(await page.locator('.diag .diag-fix').isDisabled(), true);
      await page.clock.fastForward(600);
      await page.waitForSelector('.diag .diag-fix:not(:disabled)');
      assert.equal(await page.getAttribute('.diag', 'data-code'), 's42');
      assert.deepEqual(marks(rec), []);
      assert.equal(rec.names().filter((n) => n === 'sound_status').length, 1, 'a failed set-up asked for the status');

      await rec.answer('sound_install', null);
      await page.click('.diag .diag-fix');
      await page.waitForSelector('.diag[data-code="s51"]');
      assert.deepEqual(marks(rec), ['s42:fixed']);
      await until('the status asked again', () => rec.names().filter((n) => n === 'sound_status').length === 2);

      await page.clock.fastForward(9 * 60_000);
      await rec.emit('aurvik-diag', three);
      await page.waitForTimeout(100);
      assert.equal(await page.getAttribute('.diag', 'data-code'), 's51');
      await page.clock.fastForward(2 * 60_000);
      await rec.emit('aurvik-diag', three);
      await page.waitForSelector('.diag[data-code="s42"]');
    });
  });

  it('over the set-up overlay the fix is what a pointer reaches; an install from the overlay asks for a forced run that clears the banner', async () => {
    const answers = { sound_status: { installed: false, devices: [] }, diag_run: result([F('s42', 'bad', 'setup')]) };
    await withApp({ answers }, async (page, rec) => {
      await page.waitForSelector('.setup .setup-go');
      await page.waitForSelector('.diag[data-code="s42"] .diag-fix');
      // once the banner has slid in, the topmost element at the button's centre is the button
      const topmost = () =>
        page.evaluate(() => {
          const b = document.querySelector('.diag .diag-fix');
          if (
            b
              .closest('.diag')
              .getAnimations()
              .some((a) => a.playState === 'running')
          )
            return null;
          const r = b.getBoundingClientRect();
          const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
          return hit && b.contains(hit) ? 'the button' : (hit?.outerHTML.slice(0, 120) ?? 'nothing');
        });
      assert.equal(await until('the banner at rest', topmost), 'the button');

      await rec.answer('sound_status', { installed: true, devices: ['Speakers (USB Audio)'] });
      await rec.answer('diag_run', result([]));
      const before = rec.commands().length;
      await page.click('.setup .setup-go');
      await page.waitForSelector('.setup', { state: 'detached' });
      await page.waitForSelector('.diag', { state: 'detached' });
      const after = rec
        .commands()
        .slice(before)
        .filter((c) => ['sound_install', 'sound_status', 'diag_run'].includes(c.cmd))
        .map((c) => (c.cmd === 'diag_run' ? `diag_run:${c.args.force}` : c.cmd));
      assert.deepEqual(after, ['sound_install', 'sound_status', 'diag_run:true']);
      assert.deepEqual(marks(rec), [], 'the overlay marks no finding');
    });
  });
});

describe('after a set-up', () => {
  for (const [what, button] of [
    ['the overlay\'s "Install module"', '.setup .setup-go'],
    ['the banner\'s "Install"', '.diag .diag-fix'],
  ])
    // Sharp picked while the module was missing: the engine refused the curve then
    it(`${what} sends the curve the page shows once the engine is in`, async () => {
      const answers = {
        sound_status: { installed: false, devices: [] },
        sound_apply: { reject: 'engine not installed' },
        diag_run: result([F('s42', 'bad', 'setup')]),
      };
      const seed = (_now, vars) => ({ 'aurvik-v1': JSON.stringify(vars.state), 'aurvik-onboarded': '1' });
      await withApp({ answers, seed, vars: { state: SHARP_ON } }, async (page, rec) => {
        await page.waitForSelector('.diag[data-code="s42"] .diag-fix');
        await page.waitForSelector('.setup .setup-go');
        const first = rec.commands().find((c) => c.cmd === 'sound_apply');
        assert.match(first.args.config, /Fc 16000 Hz/);

        await rec.answer('sound_status', { installed: true, devices: ['Speakers (USB Audio)'] });
        await rec.answer('sound_apply', null);
        await rec.answer('diag_run', result([]));
        await page.click(button);
        const since = (cmd) => {
          const all = rec.commands();
          const i = all.findIndex((c) => c.cmd === 'sound_install');
          return i < 0 ? [] : all.slice(i).filter((c) => c.cmd === cmd);
        };
        await until('the run after the set-up', () => since('diag_run').some((c) => c.args.force));
        await until('the curve sent', () => since('sound_apply').length > 0);
        await page.waitForTimeout(200);
        assert.deepEqual(
          since('sound_apply').map((c) => c.args.config),
          [first.args.config],
          'not the shown curve, once',
        );
        assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('aurvik-v1'))).preset, 'heads');
      });
    });
});

describe('automatic fixes', () => {
  const silent = result([F('s55', 'warn', 'reapply'), F('c18', 'warn', 'autostart')]);
  for (const [what, applyAnswer, fixed] of [
    ['sound_apply refused', { reject: 'engine not installed' }, ['c18:fixed']],
    ['sound_apply done', null, ['s55:fixed', 'c18:fixed']],
  ]) {
    it(`reapply and autostart run once per code; ${what}: ${fixed.join(' ')}`, async () => {
      await withApp({ answers: { diag_run: silent, sound_apply: applyAnswer } }, async (page, rec) => {
        const run = await until('the first run', () => rec.commands().find((c) => c.cmd === 'diag_run'));
        await until('the marks', () => marks(rec).length === fixed.length);
        const after = rec.commands().filter((c) => c.at >= run.at && c.cmd !== 'diag_run');
        const apply = after.filter((c) => c.cmd === 'sound_apply');
        assert.equal(apply.length, 1);
        assert.match(
          apply[0].args.config,
          /^# Aurvik\. Changes here are overwritten by the Aurvik app\.\nPreamp: 0 dB\n$/,
        );
        assert.deepEqual(
          after.filter((c) => c.cmd === 'set_app_prefs').map((c) => c.args),
          [
            { autostart: false, tray: true, hotkey: 'Ctrl + Alt + S', lang: 'ru' },
            { autostart: false, tray: true, hotkey: 'Ctrl + Alt + S', lang: 'ru' },
          ],
        );
        const i = after.findIndex((c) => c.cmd === 'diag_mark' && c.args.id === 'c18');
        assert.ok(after.findLastIndex((c) => c.cmd === 'set_app_prefs') < i, 'marked before the second set_app_prefs');
        assert.deepEqual(marks(rec).sort(), [...fixed].sort());

        await rec.emit('aurvik-diag', silent);
        await page.waitForTimeout(300);
        assert.equal(rec.commands().filter((c) => c.at >= run.at && c.cmd === 'sound_apply').length, 1, 'tried twice');
        assert.equal(await page.locator('.diag').count(), 0);
        await openSettings(page);
        assert.deepEqual(await rows(page), ['s55', 'c18']);
        assert.equal(await page.locator('.diag-item .btn-main').count(), 0);
      });
    });
  }
});

describe('the list', () => {
  const report = result([
    F('s42', 'bad', 'setup'),
    F('s47', 'warn', null, { detail: '2' }),
    F('c19', 'info'),
    F('s65', 'bad', 'setup', { shadow: true, detail: '1' }),
  ]);

  it('a forced run answering within 300 ms still plays all five steps; hiding everything turns the head', async () => {
    await withApp({ answers: { diag_run: { delayMs: 200, value: report } }, clock: true }, async (page, rec) => {
      await openSettings(page);
      await page.clock.fastForward(300);
      await page.waitForSelector('.diag-item[data-code="s42"]');
      assert.equal(await headTitle(page), 'Нашли 2 проблемы');
      assert.equal(
        await page.textContent('.diag-item.is-shadow .diag-shadow'),
        'Новая проверка, пока только наблюдает',
      );

      await page.click('.diag-run');
      assert.deepEqual(runs(rec).at(-1), { force: true, stats: true });
      assert.deepEqual(await phases(page), ['is-now', 'is-wait', 'is-wait', 'is-wait', 'is-wait']);
      assert.equal(await page.locator('.diag-run').isDisabled(), true);
      assert.equal(await page.textContent('.diag-head-text span'), 'Наушники и устройства…');
      await scanSteps(page, 2);
      // the answer came at 200 ms; the steps go on
      assert.deepEqual(
        await phases(page),
        ['is-done', 'is-done', 'is-now', 'is-wait', 'is-wait'],
        'the answer cut the steps short',
      );
      assert.equal(await page.locator('.diag-item').count(), 0);
      await scanSteps(page, 3);
      await page.waitForSelector('.diag-head:not(.is-scan)');
      assert.deepEqual(await phases(page), ['is-done', 'is-done', 'is-done', 'is-done', 'is-done']);
      const counts = await page
        .locator('.diag-step')
        .evaluateAll((els) => els.map((e) => e.querySelector('.diag-count')?.textContent ?? 'tick'));
      assert.deepEqual(counts, ['tick', '1', '1', 'tick', 'tick']);

      await page.click('.diag-item[data-code="s42"] .diag-hide');
      await page.click('.diag-item[data-code="s47"] .diag-hide');
      assert.equal(await headTitle(page), 'Проблем нет, есть заметки');
      await page.click('.diag-item[data-code="c19"] .diag-hide');
      await page.click('.diag-item[data-code="s65"] .diag-hide');
      assert.equal(await headTitle(page), 'Всё в порядке');
      assert.equal(await page.locator('.diag-count').count(), 2, 'the finished steps lost their counts');
      await until('four dismissals', () => marks(rec).length === 4);
      assert.equal(
        await page.evaluate(() => localStorage.getItem('aurvik-diag-snooze')),
        null,
        'the list wrote the banner memory',
      );
    });
  });

  it('a forced run that takes 6 s leaves every step finished and the bar full until it answers', async () => {
    await withApp({ answers: { diag_run: report }, clock: true }, async (page, rec) => {
      await openSettings(page);
      await page.waitForSelector('.diag-item');
      await rec.answer('diag_run', { delayMs: 6000, value: result([F('c08', 'warn', null, { detail: '900' })]) });
      await page.click('.diag-run');
      await scanSteps(page, 5);
      await page.clock.fastForward(500);
      assert.equal(await page.locator('.diag-step.is-done').count(), 5);
      assert.equal(await page.locator('.diag-bar').evaluate((e) => e.style.width), '100%');
      assert.equal(await headTitle(page), 'Проверяем…');
      assert.equal(await page.textContent('.diag-head-text span'), 'Windows…');
      await page.clock.fastForward(4000);
      await page.waitForSelector('.diag-head.is-bad');
      assert.deepEqual(await rows(page), ['c08']);
      assert.equal(await page.locator('.diag-bar').count(), 0);
    });
  });

  it('each step lasts 420 ms from its own start when the run answers in the middle of one', async () => {
    await withApp({ answers: { diag_run: report }, clock: true }, async (page, rec) => {
      await openSettings(page);
      await page.waitForSelector('.diag-item');
      await rec.answer('diag_run', { hold: true, value: result([F('c08', 'warn', null, { detail: '900' })]) });
      await page.click('.diag-run');
      assert.deepEqual(await phases(page), ['is-now', 'is-wait', 'is-wait', 'is-wait', 'is-wait']);
      await page.clock.fastForward(300);
      await rec.release('diag_run');
      // the answer is in (the banner shows it) 300 ms into the first step
      await page.waitForSelector('.diag[data-code="c08"]');
      assert.deepEqual(await phases(page), ['is-now', 'is-wait', 'is-wait', 'is-wait', 'is-wait']);
      await page.clock.fastForward(120);
      await until('the second step at 420 ms', async () => (await phases(page))[1] === 'is-now');
      await scanSteps(page, 3);
      assert.deepEqual(await phases(page), ['is-done', 'is-done', 'is-done', 'is-done', 'is-now']);
      // 2,100 ms after the press the scan is over
      await scanSteps(page, 1);
      await page.waitForSelector('.diag-head:not(.is-scan)');
      assert.deepEqual(await rows(page), ['c08']);
    });
  });

  it('after a fix from the banner the list shows the result of the run the fix asked for', async () => {
    const answers = { diag_run: result([F('s42', 'bad', 'setup'), F('s47', 'warn', null, { detail: '2' })]) };
    await withApp({ answers }, async (page, rec) => {
      await openSettings(page);
      await page.waitForSelector('.diag-item[data-code="s42"]');
      await rec.answer('diag_run', result([F('s47', 'warn', null, { detail: '2' })]));
      const before = runs(rec).length;
      await page.click('.diag[data-code="s42"] .diag-fix');
      await until('a forced run after the fix', () =>
        runs(rec)
          .slice(before)
          .some((r) => r.force),
      );
      await page.waitForSelector('.diag-item[data-code="s42"]', { state: 'detached' });
      assert.deepEqual(await rows(page), ['s47']);
      assert.equal(await headTitle(page), 'Нашли 1 проблему');
      assert.deepEqual(marks(rec), ['s42:fixed']);
    });
  });

  it('Russian plurals of the head for 1, 2, 5, 21, 22 and 25 problems; screenshots in both languages', async () => {
    await withApp({ answers: { diag_run: report }, size: { height: 1000 } }, async (page, rec) => {
      await openSettings(page);
      await page.waitForSelector('.diag-item');
      await page.evaluate(() => document.querySelector('.check-group').scrollIntoView());
      await page.screenshot({ path: join(SCREENSHOTS, 'diag-ru.png') });
      for (const [n, title] of [
        [1, 'Нашли 1 проблему'],
        [2, 'Нашли 2 проблемы'],
        [5, 'Нашли 5 проблем'],
        [21, 'Нашли 21 проблему'],
        [22, 'Нашли 22 проблемы'],
        [25, 'Нашли 25 проблем'],
      ]) {
        const findings = Array.from({ length: n }, (_, i) => F(`x${i}`, i % 2 ? 'warn' : 'bad'));
        await rec.emit('aurvik-diag', result([...findings, F('c19', 'info')]));
        await until(`the head for ${n}`, async () => (await headTitle(page)) === title);
      }
      // the banner sits over the language switch
      await page.locator('.seg-b-en').dispatchEvent('click');
      await until('the English head', async () => (await headTitle(page)) === 'Found 25 problems');
      await rec.emit('aurvik-diag', report);
      await page.waitForSelector('.diag-item[data-code="s42"]');
      await page.evaluate(() => document.querySelector('.check-group').scrollIntoView());
      await page.screenshot({ path: join(SCREENSHOTS, 'diag-en.png') });
    });
  });
});
