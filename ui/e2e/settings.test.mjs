// The Settings page and the support dialog against a recording stand-in of the
// desktop shell (the update notice has files of its own).

import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { before, describe, it } from 'node:test';
import { browserPerFile, ENGINE_READY, SCREENSHOTS, until } from './harness.mjs';

const file = browserPerFile();
before(() => mkdirSync(SCREENSHOTS, { recursive: true }));

const withApp = file.withApp;

const openSettings = async (page) => {
  await page.click('.rail-btn[data-id="settings"]');
  await page.waitForSelector('.settings-page');
};
const prefsCalls = (rec) => rec.commands().filter((c) => c.cmd === 'set_app_prefs');
const lastPrefs = (rec) => prefsCalls(rec).at(-1).args;

describe('settings page', () => {
  it('captures Ctrl+Shift+S and a wheel click (shown in both languages); Escape keeps, Backspace clears', async () => {
    await withApp({}, async (page, rec) => {
      await openSettings(page);
      const cap = page.locator('.keycap');
      assert.equal(await cap.textContent(), 'Ctrl + Alt + S');

      await cap.click();
      assert.equal(await cap.textContent(), 'Нажмите клавишу или кнопку мыши…');
      await page.keyboard.down('Control');
      await page.keyboard.down('Shift');
      assert.match(await cap.getAttribute('class'), /is-grab/, 'modifiers alone keep waiting');
      await page.keyboard.press('KeyS');
      await page.keyboard.up('Shift');
      await page.keyboard.up('Control');
      await until('the new key sent', () => lastPrefs(rec).hotkey === 'Ctrl + Shift + S');
      assert.equal(await cap.textContent(), 'Ctrl + Shift + S');
      assert.equal(await page.locator('.dev-back').count(), 0, 'the support shortcut saw the key being bound');

      await cap.click();
      const box = await cap.boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down({ button: 'middle' });
      await page.mouse.up({ button: 'middle' });
      await until('the wheel click sent', () => lastPrefs(rec).hotkey === 'Mouse3');
      assert.equal(await cap.textContent(), 'Колёсико');

      await cap.click();
      await page.keyboard.press('Escape');
      assert.equal(await cap.textContent(), 'Колёсико');

      await page.click('.seg-b-en');
      await page.waitForSelector('.settings-page');
      assert.equal(await page.locator('.keycap').textContent(), 'Wheel click');
      assert.deepEqual(lastPrefs(rec), { autostart: false, tray: true, hotkey: 'Mouse3', lang: 'en' });

      await page.locator('.keycap').click();
      await page.keyboard.press('Backspace');
      await until('the cleared key sent', () => lastPrefs(rec).hotkey === '');
      assert.equal(await page.locator('.keycap').textContent(), 'Not set');
      assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('aurvik-prefs'))).hotkey, '');
    });
  });

  it('the autostart switch sends set_app_prefs; a refusal shows in the key row until the next success', async () => {
    await withApp({}, async (page, rec) => {
      await openSettings(page);
      await rec.answer('set_app_prefs', { reject: 'Автозапуск не переключился: access denied' });
      await page.click('.switch[aria-label="Автозапуск"]');
      await until('autostart sent', () => lastPrefs(rec).autostart === true);
      assert.deepEqual(lastPrefs(rec), { autostart: true, tray: true, hotkey: 'Ctrl + Alt + S', lang: 'ru' });
      await page.waitForSelector('.key-row .row-text .is-err');
      assert.equal(await page.textContent('.key-row .is-err'), 'Автозапуск не переключился: access denied');

      await rec.answer('set_app_prefs', null);
      await page.click('.switch[aria-label="Трей"]');
      await until('tray sent', () => lastPrefs(rec).tray === false);
      await page.waitForSelector('.key-row .row-text .is-err', { state: 'detached' });
    });
  });

  it('a key the backend refuses (NumLock) is not shown as the current key: the key in force stays, with the error', async () => {
    for (const [lang, refusal, inForce] of [
      ['ru', 'Клавишу «NumLock» нельзя назначить', 'Ctrl + Alt + S'],
      ['en', 'The key "NumLock" cannot be used', 'Ctrl + Alt + S'],
    ])
      await withApp({ lang }, async (page, rec) => {
        await openSettings(page);
        const cap = page.locator('.keycap');
        await rec.answer('set_app_prefs', { hold: true, rejectAfter: refusal });
        await cap.click();
        await page.keyboard.press('NumLock');
        await until('NumLock sent', () => lastPrefs(rec).hotkey === 'NumLock');
        // the key in force is taken again at once
        await rec.answer('set_app_prefs', null);
        await rec.release('set_app_prefs');
        await page.waitForSelector('.key-row .row-text .is-err');
        await until('the key in force sent again', () => lastPrefs(rec).hotkey === inForce);
        await page.waitForTimeout(200);
        assert.equal(await cap.textContent(), inForce);
        assert.equal(await page.textContent('.key-row .is-err'), refusal, 'the refusal went away');
        assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('aurvik-prefs'))).hotkey, inForce);
        await page.click('.rail-btn[data-id="phones"]');
        assert.match(await page.textContent('.stat-btn'), new RegExp(inForce.replaceAll('+', '\\+')));

        // the next change that the backend takes clears it
        await page.click('.rail-btn[data-id="settings"]');
        await page.click('.switch[aria-label="' + (lang === 'ru' ? 'Трей' : 'Tray') + '"]');
        await until('tray sent', () => lastPrefs(rec).tray === false);
        await page.waitForSelector('.key-row .row-text .is-err', { state: 'detached' });
      });
  });

  it('imports a share code from the field; a 1 MB code or one with markup shows the error and changes nothing', async () => {
    const gains = [1, 2, 3, 4, 5, -1, -2, -3, -4, -5];
    const code =
      'QX1-' +
      Buffer.from(JSON.stringify({ n: 'Друг', g: gains }))
        .toString('base64')
        .replace(/=+$/, '');
    await withApp({}, async (page, rec) => {
      await openSettings(page);
      assert.equal(await page.locator('.import-add').isDisabled(), true);
      for (const bad of ['QX1-' + 'A'.repeat(1 << 20), '<img src=x onerror="window.__pwned=1">QX1-abc']) {
        await page.fill('.import-field', bad);
        assert.ok((await page.inputValue('.import-field')).length <= 2048, 'the field holds the whole paste');
        await page.click('.import-add');
        assert.equal(await page.textContent('.import-err'), 'Код не подходит. Он должен начинаться с QX1-');
        assert.equal(await page.locator('.settings-page img').count(), 0);
      }
      assert.equal(await page.evaluate(() => window.__pwned), undefined);
      await page.type('.import-field', ' ');
      assert.equal(await page.locator('.import-err').count(), 0, 'typing clears the error');
      assert.equal(await page.evaluate(() => localStorage.getItem('aurvik-mine')), '[]');

      await page.fill('.import-field', ` ${code} `);
      await page.click('.import-add');
      await page.waitForSelector('.eq-page');
      assert.equal(await page.getAttribute('.head h1', 'aria-label'), 'Друг');
      const mine = JSON.parse(await page.evaluate(() => localStorage.getItem('aurvik-mine')));
      assert.deepEqual(
        mine.map((p) => [p.name, p.gains]),
        [['Друг', gains]],
      );
      await until('the curve sent', () =>
        rec
          .commands()
          .some((c) => c.cmd === 'sound_apply' && c.args.config.includes('Filter 5: ON PK Fc 500 Hz Gain 5.0 dB')),
      );
    });
  });

  it('the reset asks first, turns the sound off on Bass Boost and leaves one undo entry', async () => {
    await withApp({}, async (page) => {
      await page.focus('.node[data-band="4"]');
      for (let i = 0; i < 4; i++) await page.keyboard.press('ArrowUp');
      const edited = await page.getAttribute('.node[data-band="4"]', 'aria-valuenow');
      assert.equal(edited, '-2');
      await page.waitForSelector('.rail-power.is-on');

      await openSettings(page);
      await page.click('.reset-ask');
      await page.click('.reset-no');
      await page.click('.reset-ask');
      await page.click('.reset-yes');
      assert.equal(await page.locator('.reset-yes').count(), 0);
      const state = JSON.parse(await page.evaluate(() => localStorage.getItem('aurvik-v1')));
      assert.deepEqual(
        {
          on: state.on,
          preset: state.preset,
          volume: state.volume,
          balance: state.balance,
          strict: state.strict,
          preamp: state.preamp,
        },
        { on: false, preset: 'bass', volume: 0, balance: 0, strict: false, preamp: undefined },
      );

      await page.click('.rail-btn[data-id="eq"]');
      await page.waitForSelector('.eq-page');
      assert.equal(await page.getAttribute('.node[data-band="4"]', 'aria-valuenow'), '-4');
      const undo = page.locator('.tools .icon-btn').first();
      assert.equal(await undo.isDisabled(), false);
      await undo.click();
      assert.equal(await page.getAttribute('.node[data-band="4"]', 'aria-valuenow'), '-2');
      assert.equal(await undo.isDisabled(), true, 'more than one undo entry');
      assert.equal(await page.locator('.rail-power.is-on').count(), 0, 'undo switched the sound on');
    });
  });

  it('detach: asks, shows busy, and on a refused prompt shows the failure without asking for the status', async () => {
    const answers = { ...ENGINE_READY, sound_remove: { delayMs: 300, rejectAfter: 'cancelled' } };
    await withApp({ answers, clock: true }, async (page, rec) => {
      await openSettings(page);
      assert.equal(await page.textContent('.engine-row .row-text span'), 'Работает, подключён к устройствам: 1');
      assert.equal(await page.textContent('.engine-row .pill.is-ok'), 'Включён');
      await page.click('.detach-ask');
      await page.click('.detach-yes');
      await page.waitForSelector('.detach-yes:disabled');
      assert.equal(await page.textContent('.detach-yes'), 'Отключаем…');
      await page.clock.fastForward(400);
      await page.waitForSelector('.detach-row .is-err');
      assert.equal(await page.textContent('.detach-row .is-err'), 'Не получилось. Нажмите «Да» в окне Windows.');
      assert.equal(rec.names().filter((n) => n === 'sound_status').length, 1);

      await rec.answer('sound_remove', null);
      await rec.answer('sound_status', { installed: true, devices: [] });
      await page.click('.detach-ask');
      await page.click('.detach-yes');
      await until('the status asked again', () => rec.names().filter((n) => n === 'sound_status').length === 2);
      await page.waitForSelector('.engine-row .pill:not(.is-ok)');
      assert.match(await page.textContent('.detach-row .row-text span'), /^Готово: звук идёт как без Aurvik\./);
    });
  });

  it('the source-code link opens the engine page through the shell; screenshots in both languages', async () => {
    for (const lang of ['ru', 'en']) {
      await withApp({ lang, size: { height: 1500 } }, async (page, rec) => {
        await openSettings(page);
        await page.waitForTimeout(700);
        await page.screenshot({ path: join(SCREENSHOTS, `settings-${lang}.png`) });
        await page.click('.legal-link');
        const open = await until('the link opened', () => rec.log.find((e) => e.kind === 'open'));
        assert.match(open.url, /^https:\/\//);
        assert.equal(await page.evaluate(() => location.pathname), '/');
      });
    }
  });
});

describe('support dialog', () => {
  it('Ctrl+Shift+D shows the chips and the report lines; the backdrop closes it', async () => {
    const answers = {
      ...ENGINE_READY,
      diag_run: {
        findings: [{ id: 'c19', level: 'info', fix: null, detail: null, shadow: false }],
        checks: 28,
        ms: 700,
      },
    };
    await withApp({ answers, lang: 'en' }, async (page) => {
      await page.click('.rail-power');
      await page.waitForSelector('.rail-power.is-on');
      await page.keyboard.press('Control+Shift+D');
      await page.waitForSelector('.dev-back[role="dialog"]');
      const chips = await page
        .locator('.dev-chip')
        .evaluateAll((els) =>
          els.map((e) => [
            e.querySelector('span').textContent,
            e.querySelector('b').textContent,
            e.classList.contains('is-ok'),
          ]),
        );
      assert.deepEqual(chips, [
        ['Sound', 'on', true],
        ['Module', 'running', true],
        ['Devices', '1', true],
        ['Check', 'all good', true],
      ]);
      const lines = (await page.textContent('.dev-report')).split('\n');
      assert.match(lines[0], /^Aurvik 1\.8\.0 · \S/);
      assert.deepEqual(lines.slice(1, 13), [
        '',
        'Sound: on',
        'Preset: bass',
        'Bands: 5 10.5 6.5 0 -4 -2 -1 1 3 4.5',
        'Volume / balance: 0 dB / 0',
        'No crackle: no',
        'Module: running',
        'Devices: Speakers (USB Audio)',
        'Key: Ctrl + Alt + S · cue: yes · autostart: no · tray: yes',
        'Check: 28 / c19:info',
        '',
        'What the sound module gets:',
      ]);
      assert.equal(lines[13], '# Aurvik. Changes here are overwritten by the Aurvik app.');
      assert.match(lines.at(-1), /^Filter 10: ON PK Fc 16000 Hz Gain 4\.5 dB Q 1\.41$/);
      await page.screenshot({ path: join(SCREENSHOTS, 'support-en.png') });
      await page.mouse.click(5, 300);
      await page.waitForSelector('.dev-back', { state: 'detached' });
      // Escape closes it too, as it closes the console tip
      await page.keyboard.press('Control+Shift+D');
      await page.waitForSelector('.dev-back[role="dialog"]');
      await page.keyboard.press('Escape');
      await page.waitForSelector('.dev-back', { state: 'detached' });
    });
  });
});
