// The interface's own overlays at the default window size in both languages: the
// diagnostics banner and the console tip's first hint leave every control and value
// of the pages reachable, and texts and button groups that must stand whole do.

import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { browserPerFile, ENGINE_READY } from './harness.mjs';

// with motion: the overlays are measured where their entrances leave them
const file = browserPerFile({ motion: true });

// a problem with a fix, so the banner carries its widest row of buttons
const WITH_BANNER = {
  ...ENGINE_READY,
  diag_run: {
    findings: [
      { id: 's42', level: 'bad', fix: 'setup', detail: null, shadow: false },
      { id: 's43', level: 'warn', fix: 'setup', detail: '2', shadow: false },
      { id: 's47', level: 'warn', fix: null, detail: '2', shadow: false },
    ],
    checks: 28,
    ms: 800,
  },
};

const LANGS = ['ru', 'en'];

/** Waits until the overlays have slid in and the page's entrance has played. */
const settled = (page) =>
  page.waitForFunction(() =>
    document
      .getAnimations()
      .every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().iterations === Infinity),
  );

/**
 * For each element of the selectors (each scrolled to the top of the page area first
 * when `scroll` is set): what lies topmost at its centre, when that is not the element
 * itself or something inside it.
 */
const covered = (page, selectors, scroll = false) =>
  page.evaluate(
    ([selectors, scroll]) => {
      const out = [];
      for (const sel of selectors)
        for (const el of document.querySelectorAll(sel)) {
          if (scroll) el.scrollIntoView({ block: 'start' });
          const r = el.getBoundingClientRect();
          const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
          if (!hit || !el.contains(hit))
            out.push(
              `${sel} "${el.textContent.trim().slice(0, 20)}" under ${hit?.className || hit?.tagName || 'nothing'}`,
            );
        }
      return out;
    },
    [selectors, scroll],
  );

describe('the banner and the hint cover nothing of the pages at 1100 x 680', () => {
  // The system's reduced motion makes every transition 0.01 ms long, the plot's
  // height too: a hint that measured its room mid-way found none.
  const CASES = LANGS.flatMap((lang) => [
    [lang, true],
    [lang, false],
  ]);
  for (const [lang, motion] of CASES)
    it(`in ${lang}, ${motion ? 'with motion' : 'under reduced motion'}: every control and value is topmost at its centre`, async () => {
      await file.withApp({ answers: WITH_BANNER, lang, motion }, async (page) => {
        await page.waitForSelector('.diag .diag-fix');
        await page.waitForSelector('.ctip-hint');
        await settled(page);
        // both keep their places: the banner 76 px from the top and 20 px from the right,
        // the hint's right edge 4 px past the button's and its bottom 12 px above it
        const places = await page.evaluate(() => {
          const r = (sel) => document.querySelector(sel).getBoundingClientRect();
          const [banner, hint, tip] = [r('.diag'), r('.ctip-hint'), r('.ctip')];
          return {
            banner: [banner.top, innerWidth - banner.right, banner.width],
            hint: [Math.round(hint.right - tip.right), Math.round(tip.top - hint.bottom)],
          };
        });
        assert.deepEqual(places, { banner: [76, 20, 400], hint: [4, 12] });
        assert.deepEqual(
          await covered(page, ['.big-power', '.node', '.scale-f', '.scale-v', '.zone', '.strip-row button']),
          [],
        );

        await page.click('.rail-btn[data-id="settings"]');
        await page.waitForSelector('.diag-item .diag-hide');
        await settled(page);
        assert.deepEqual(
          await covered(page, ['.settings-page .seg button', '.share-copy', '.diag-run', '.diag-acts button'], true),
          [],
        );
        assert.equal(await page.locator('.diag').count(), 1, 'the banner went away on the way');
      });
    });
});

describe('what stands whole', () => {
  for (const lang of LANGS)
    it(`in ${lang}: the statistics text is not cut; the Headphones buttons wrap only as whole groups`, async () => {
      await file.withApp({ lang }, async (page) => {
        await page.click('.rail-btn[data-id="settings"]');
        await page.waitForSelector('.stats-row');
        const [scrollW, clientW, text] = await page.$eval('.stats-row .row-text > span', (e) => [
          e.scrollWidth,
          e.clientWidth,
          e.textContent,
        ]);
        assert.match(text, /(IP)$/);
        assert.ok(scrollW <= clientW, `the statistics text is cut (${scrollW} > ${clientW})`);

        await page.click('.rail-btn[data-id="phones"]');
        await page.waitForSelector('.hero-dev-text .btn-row');
        await settled(page);
        // the set-up buttons and the two ear buttons: each group on one line
        const lines = await page.$$eval('.hero-dev-text .btn-row .btn', (els) =>
          els.map((e) => [e.textContent.trim(), Math.round(e.getBoundingClientRect().top)]),
        );
        const top = Object.fromEntries(lines);
        const [left, right] = lang === 'ru' ? ['Левое ухо', 'Правое ухо'] : ['Left ear', 'Right ear'];
        const [connect, pick] =
          lang === 'ru' ? ['Подключить новые', 'Выбрать вручную'] : ['Connect new ones', 'Pick by hand'];
        assert.equal(top[left], top[right], `the ear buttons split: ${JSON.stringify(lines)}`);
        assert.equal(top[connect], top[pick], `the set-up buttons split: ${JSON.stringify(lines)}`);
      });
    });
});
