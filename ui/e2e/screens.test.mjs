// Screenshots of every page and of the first-run guide in both languages at two
// window sizes, into e2e/screenshots/ for a person to look at, and what the new pages
// must show at those sizes: nothing wider than the window, the guide's columns.

import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { before, describe, it } from 'node:test';
import { browserPerFile, fastSplash, SCREENSHOTS, splashGone } from './harness.mjs';

const file = browserPerFile({ webgl: true });
before(() => mkdirSync(SCREENSHOTS, { recursive: true }));

const SIZES = [
  [1280, 800],
  [900, 700],
];
const LANGS = [
  ['ru', 'ru-RU'],
  ['en', 'en-US'],
];

describe('screenshots', () => {
  for (const [lang, locale] of LANGS) {
    it(`every page in ${lang} at both sizes`, async () => {
      const b = await file.browser.newPage({ width: SIZES[0][0], height: SIZES[0][1], locale });
      try {
        await fastSplash(b.page);
        // the Animations switch off: every picture is of a settled page
        await b.page.addInitScript(() => localStorage.setItem('aurvik-prefs', JSON.stringify({ motion: false })));
        await b.page.goto(file.server.url);
        await splashGone(b.page, { keepGuide: true });
        for (const [w, h] of SIZES) {
          await b.page.setViewportSize({ width: w, height: h });
          await b.page.waitForSelector('.onb-back');
          await b.page.waitForTimeout(200);
          await b.page.screenshot({ path: join(SCREENSHOTS, `guide-${lang}-${w}x${h}.png`) });
          // one column below 900 px
          const cols = await b.page.$eval(
            '.onb-body',
            (el) => getComputedStyle(el).gridTemplateColumns.split(' ').length,
          );
          assert.equal(cols, w < 900 ? 1 : 2);
        }
        await b.page.click('.onb-skip');
        await b.page.waitForSelector('.onb-back', { state: 'detached' });
        for (const [w, h] of SIZES) {
          await b.page.setViewportSize({ width: w, height: h });
          for (const id of ['eq', 'phones', 'pl', 'settings']) {
            await b.page.click(`.rail-btn[data-id="${id}"]`);
            await b.page.waitForSelector(`.rail-btn[data-id="${id}"].is-on`);
            await b.page.waitForTimeout(id === 'phones' ? 900 : 250);
            await b.page.screenshot({ path: join(SCREENSHOTS, `${id}-${lang}-${w}x${h}.png`) });
            const overflow = await b.page.$eval('.main', (el) => el.scrollWidth - el.clientWidth);
            assert.ok(overflow <= 1, `${id} at ${w} x ${h} is ${overflow} px wider than its area`);
          }
        }
        assert.deepEqual(b.errors, []);
      } finally {
        await b.close();
      }
    });
  }
});
