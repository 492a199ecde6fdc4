// A hot key the backend refuses, set where Settings is not: the first-run guide's key
// step and the Headphones page's key card. The key in force comes back, and the
// refusal stands beside it, so the old key is never taken for the new one.

import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { browserPerFile, ENGINE_READY, fastSplash, installRecordingBridge, splashGone, until } from './harness.mjs';

const file = browserPerFile();

const REFUSALS = [
  ['ru', 'Клавишу «NumLock» нельзя назначить'],
  ['en', 'The key "NumLock" cannot be used'],
];
const IN_FORCE = 'Ctrl + Alt + S';

const lastPrefs = (rec) =>
  rec
    .commands()
    .filter((c) => c.cmd === 'set_app_prefs')
    .at(-1)?.args;

/** The app in `lang`, the guide kept open when `guide`; no page error allowed. */
async function withApp(lang, guide, body) {
  const b = await file.browser.newPage();
  try {
    await b.page.addInitScript((l) => localStorage.setItem('aurvik-lang', l), lang);
    await fastSplash(b.page);
    const rec = await installRecordingBridge(b.page, { answers: ENGINE_READY });
    await b.page.goto(file.server.url);
    await splashGone(b.page, { keepGuide: guide });
    await body(b.page, rec);
    if (b.errors.length) throw new Error(`page errors: ${b.errors.join(' | ')}`);
  } finally {
    await b.close();
  }
}

/** Binds NumLock on the key-cap `cap`; the backend refuses it and takes the key in force again. */
async function bindRefusedKey(page, rec, cap, refusal) {
  await until('the page sent its preferences', () => lastPrefs(rec));
  await rec.answer('set_app_prefs', { hold: true, rejectAfter: refusal });
  await page.click(cap);
  await page.keyboard.press('NumLock');
  await until('NumLock sent', () => lastPrefs(rec).hotkey === 'NumLock');
  await rec.answer('set_app_prefs', null);
  await rec.release('set_app_prefs');
  await until('the key in force sent again', () => lastPrefs(rec).hotkey === IN_FORCE);
}

describe('a refused hot key', () => {
  it('in the first-run guide: the old caps stay, and the refusal stands in the hint', async () => {
    for (const [lang, refusal] of REFUSALS)
      await withApp(lang, true, async (page, rec) => {
        await page.click('.onb-steps [data-step="2"]');
        await page.waitForSelector('.onb-keys');
        await bindRefusedKey(page, rec, '.onb-keys', refusal);
        await page.waitForSelector('.onb-hint.is-err');
        assert.equal(await page.textContent('.onb-hint'), refusal, lang);
        assert.deepEqual(await page.locator('.onb-keys .onb-cap').allTextContents(), ['Ctrl', 'Alt', 'S']);
        // a new capture shows its own hint, not the refusal
        await page.click('.onb-keys');
        assert.equal(await page.locator('.onb-hint.is-err').count(), 0);
        await page.keyboard.press('Escape');
        assert.equal(await page.textContent('.onb-hint.is-err'), refusal);
      });
  });

  it('on the Headphones page: the card keeps the old key, with the refusal as its line until the backend takes a key', async () => {
    for (const [lang, refusal] of REFUSALS)
      await withApp(lang, false, async (page, rec) => {
        await page.click('.rail-btn[data-id="phones"]');
        const card = '.stat-btn[data-stat="key"]';
        await page.waitForSelector(card);
        const usual = await page.textContent(`${card} .stat-label`);
        await bindRefusedKey(page, rec, card, refusal);
        await page.waitForSelector(`${card} .stat-label.is-err`);
        assert.equal(await page.textContent(`${card} .stat-label`), refusal, lang);
        assert.equal(await page.textContent(`${card} .stat-value`), IN_FORCE);

        await page.click(card);
        await page.keyboard.press('F8');
        await until('F8 sent', () => lastPrefs(rec).hotkey === 'F8');
        await page.waitForSelector(`${card} .stat-label.is-err`, { state: 'detached' });
        assert.equal(await page.textContent(`${card} .stat-label`), usual);
        assert.equal(await page.textContent(`${card} .stat-value`), 'F8');
      });
  });
});
