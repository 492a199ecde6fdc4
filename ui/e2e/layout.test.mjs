// The page at the window's default and smallest sizes: nothing the user needs falls
// out of sight or under something else, and keyboard focus stays visible.

import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { browserPerFile, fastSplash, installRecordingBridge, splashGone, stopClock } from './harness.mjs';

const file = browserPerFile();

const READY = { installed: true, devices: ['Наушники Logitech G435 (Realtek High Definition Audio)'] };
const MISSING = { installed: false, devices: [] };

async function withPage({ status = READY, answers = {}, before, ...opts }, body) {
  const b = await file.browser.newPage(opts);
  try {
    if (before) await before(b.page);
    await fastSplash(b.page);
    await b.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: file.server.url });
    const bridge = await installRecordingBridge(b.page, { answers: { sound_status: status, ...answers } });
    await b.page.goto(file.server.url);
    await splashGone(b.page);
    await body(b.page, bridge, b);
  } finally {
    await b.close();
  }
}

const rect = (page, sel) =>
  page.$eval(sel, (e) => {
    const r = e.getBoundingClientRect();
    return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, width: r.width, height: r.height };
  });
const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

describe('layout at the default size', () => {
  // 770 x 476 is the smallest window; the program zooms the page to 0.7 there.
  const sizes = [
    { width: 1100, height: 680, scale: 1 },
    { width: 1100, height: 680, scale: 0.7 },
  ];
  for (const size of sizes)
    for (const [what, status] of [
      ['ready', READY],
      ['with the set-up overlay', MISSING],
    ])
      it(`keeps the preset switcher whole at ${size.width * size.scale} x ${size.height * size.scale}, ${what}`, async () => {
        await withPage(
          { ...size, status, answers: { sound_install: { reject: 'set-up rolled back: the sound stopped' } } },
          async (page) => {
            if (status === MISSING) {
              await page.waitForSelector('.setup');
              // The longest error text the overlay can show must fit too.
              await page.click('.setup-go');
              await page.waitForSelector('.setup-err');
              const box = await rect(page, '.setup-box');
              const stage = await rect(page, '.stage');
              assert.ok(
                box.top >= stage.top && box.bottom <= stage.bottom,
                `overlay ${JSON.stringify(box)} outside its card ${JSON.stringify(stage)}`,
              );
              // Opaque enough that the scale behind it does not show through its text.
              const alpha = await page.$eval('.setup', (e) =>
                Number(
                  getComputedStyle(e)
                    .backgroundColor.match(/[\d.]+\)$/)?.[0]
                    .slice(0, -1) ?? 1,
                ),
              );
              assert.ok(alpha >= 0.9, `overlay ground alpha ${alpha}`);
            }
            const cards = await page.$$eval('.rp-card', (els) => els.map((e) => e.getBoundingClientRect().bottom));
            assert.equal(cards.length, 2);
            const innerHeight = await page.evaluate(() => window.innerHeight);
            for (const bottom of cards)
              assert.ok(bottom <= innerHeight, `a card ends at ${bottom} in a ${innerHeight} px window`);
            const [scrollH, clientH] = await page.$eval('.main', (m) => [m.scrollHeight, m.clientHeight]);
            assert.ok(scrollH <= clientH, `the equalizer page scrolls: ${scrollH} in ${clientH}`);
          },
        );
      });
});

describe('words that must stand whole', () => {
  // At the smallest window (the page zoomed to 0.7), with the bundled font and with
  // the wider one a machine falls back to when the bundled one is not drawn.
  it('shows every rail label whole at the smallest size, in both languages, over nothing else', async () => {
    const noFont = (page) => page.route('**/*.woff2', (r) => r.fulfill({ status: 404 }));
    for (const locale of ['ru-RU', 'en-US'])
      for (const [font, before] of [
        ['bundled font', undefined],
        ['fallback font', noFont],
      ])
        await withPage({ width: 1100, height: 680, scale: 0.7, locale, before }, async (page) => {
          const what = `${locale}, ${font}`;
          const parts = await page.$$eval('.rail-nav', ([nav]) => {
            const box = (e) => {
              const r = e.getBoundingClientRect();
              return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
            };
            const others = [...nav.querySelectorAll('.rail-ic, .rail-power, .rail-sep, .rail-meter')];
            return {
              nav: box(nav),
              labels: [...nav.querySelectorAll('.rail-label')].map((e) => ({
                text: e.textContent,
                scrollW: e.scrollWidth,
                clientW: e.clientWidth,
                box: box(e),
              })),
              others: others.map(box),
            };
          });
          assert.equal(parts.labels.length, 4, what);
          for (const [i, l] of parts.labels.entries()) {
            assert.ok(l.scrollW <= l.clientW, `${what}: "${l.text}" is cut (${l.scrollW} > ${l.clientW})`);
            const inNav = l.box.left >= parts.nav.left && l.box.right <= parts.nav.right && l.box.top >= parts.nav.top;
            assert.ok(inNav, `${what}: "${l.text}" leaves the rail`);
            for (const o of [...parts.others, ...parts.labels.filter((_, j) => j !== i).map((x) => x.box)])
              assert.ok(!overlaps(l.box, o), `${what}: "${l.text}" lies over another part of the rail`);
          }
        });
  });

  it('shows the crackle warning and the device name beside the fix button', async () => {
    for (const locale of ['ru-RU', 'en-US'])
      await withPage({ locale }, async (page) => {
        await page.click('.rp-card.is-l .rp-hit');
        await page.waitForSelector('.dev-fix');
        const [scrollW, clientW] = await page.$eval('.device-status', (e) => [e.scrollWidth, e.clientWidth]);
        assert.ok(scrollW <= clientW, `${locale}: the warning is cut (${scrollW} > ${clientW})`);
        const name = await rect(page, '.device-text > .mq');
        assert.ok(name.width >= 150, `${locale}: the device name has ${name.width} px`);
        assert.equal(
          await page.getAttribute('.dev-fix', 'aria-label'),
          locale === 'ru-RU' ? 'Исправить хрип' : 'Fix crackle',
        );
      });
  });

  it('shows an own preset name whole, with its tooltip, and the copied toast beside the save button', async () => {
    await withPage({}, async (page) => {
      await page.click('.rail-power');
      for (const name of ['Мой пресет 4', 'Мой пресет 12']) {
        await page.click('.save-btn');
        await page.fill('.namer .field', name);
        await page.keyboard.press('Enter');
        await page.waitForSelector(`.tile-hit[aria-label="${name}"]`);
      }
      for (const name of ['Мой пресет 4', 'Мой пресет 12']) {
        const tile = page.locator('.tile', { has: page.locator(`.tile-hit[aria-label="${name}"]`) });
        const [scrollW, clientW] = await tile.locator('.tile-name').evaluate((e) => [e.scrollWidth, e.clientWidth]);
        assert.ok(scrollW <= clientW, `"${name}" is cut (${scrollW} > ${clientW})`);
        assert.equal(await tile.locator('.tile-hit').getAttribute('title'), name);
      }
      // The toast stays its 1600 ms of the page's time, which a loaded machine can
      // spend before the test gets to look: the page's clock stands still meanwhile.
      await stopClock(page);
      await page.click('.tile-tool[aria-label^="Поделиться"]');
      await page.waitForSelector('.tiles-toast');
      const toast = await rect(page, '.tiles-toast');
      for (const sel of ['.save-btn', '.seg-shelf'])
        assert.ok(!overlaps(toast, await rect(page, sel)), `the toast covers ${sel}`);
    });
  });

  it('names the logo and centres the splash 30 px above the middle', async () => {
    const b = await file.browser.newPage();
    try {
      // measured in the page on the first frame that draws the splash: on a busy
      // machine it can be gone before the test gets to look
      await b.page.addInitScript(() => {
        const look = () => {
          const core = document.querySelector('.boot-core');
          if (!core) return requestAnimationFrame(look);
          const r = core.getBoundingClientRect();
          window.__bootCore = { top: r.top, height: r.height, h: window.innerHeight };
        };
        requestAnimationFrame(look);
      });
      await b.page.goto(file.server.url);
      await b.page.waitForFunction(() => window.__bootCore);
      const { top, height, h } = await b.page.evaluate(() => window.__bootCore);
      assert.ok(Math.abs(h / 2 - (top + height / 2) - 30) <= 1, `the core's centre is at ${top + height / 2}`);
      await splashGone(b.page);
      assert.equal(await b.page.getAttribute('.top-logo img', 'alt'), 'Aurvik');
    } finally {
      await b.close();
    }
  });
});

describe('keyboard focus', () => {
  it('rings the round power button and lights a switcher card instead of a cut outline', async () => {
    await withPage({}, async (page) => {
      await page.keyboard.press('Shift'); // keyboard modality, so focus() shows as focus-visible
      await page.focus('.rail-power');
      assert.equal(await page.$eval('.rail-power', (e) => getComputedStyle(e).outlineStyle), 'none');
      assert.equal(await page.$eval('.rail-power-dot', (e) => getComputedStyle(e).outlineStyle), 'solid');
      await page.focus('.rp-card.is-r .rp-hit');
      assert.equal(await page.$eval('.rp-card.is-r .rp-hit', (e) => getComputedStyle(e).outlineStyle), 'none');
      assert.equal(await page.$eval('.rp-card.is-r .rp-stroke', (e) => getComputedStyle(e).strokeWidth), '2px');
      assert.equal(await page.$eval('.rp-card.is-l .rp-stroke', (e) => getComputedStyle(e).strokeWidth), '1px');
    });
  });
});
