// Installing an update from the notice against a recording stand-in of the desktop
// shell: each way the install can fail, its text and the buttons left.

import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { browserPerFile, ENGINE_READY, until } from './harness.mjs';

const file = browserPerFile();

const withApp = file.withApp;

describe('installing an update', () => {
  const INFO = { version: '1.9.2', date: '2026-12-01', sha256: 'ab'.repeat(32) };

  const rejections = [
    ['offline', 'Нет связи с сервером. Попробуйте позже или скачайте с сайта.', { update: true, site: true }],
    [
      'check',
      'Файл не прошёл проверку подписи, ставить его не будем. Скачайте с сайта.',
      { update: false, site: true },
    ],
    ['cancelled', 'Windows не дал разрешение. Нажмите ещё раз и выберите «Да».', { update: true, site: true }],
    ['disk full', 'Не получилось. Скачайте с сайта.', { update: false, site: true }],
  ];
  for (const [word, text, buttons] of rejections) {
    it(`update_install rejecting "${word}" shows its text and buttons`, async () => {
      const answers = { ...ENGINE_READY, update_check: INFO, update_install: { delayMs: 300, rejectAfter: word } };
      await withApp({ answers, clock: true }, async (page, rec) => {
        await page.clock.fastForward(9000);
        await page.waitForSelector('.upd');
        assert.equal(await page.textContent('.upd-text'), 'Звук, пресеты и настройки останутся как есть');
        await page.click('.upd .btn-main');
        await page.waitForSelector('.upd .btn-main:disabled');
        assert.equal(await page.textContent('.upd .btn-main'), 'Обновляем');
        assert.equal(await page.textContent('.upd-text'), 'Скачиваем и проверяем подпись…');
        assert.equal(await page.locator('.upd-x').count(), 0);
        await page.clock.fastForward(500);
        await page.waitForSelector('.upd-text.is-err');
        assert.equal(await page.textContent('.upd-text'), text);
        assert.equal(await page.locator('.upd .btn-main').count(), buttons.update ? 1 : 0);
        assert.equal(await page.locator('.upd-site').count(), buttons.site ? 1 : 0);
        assert.equal(await page.locator('.upd-x').count(), 1);
        await page.click('.upd-site');
        const open = await until('the download page opened', () => rec.log.find((e) => e.kind === 'open'));
        assert.match(open.url, /^https:\/\//);
      });
    });
  }
});
