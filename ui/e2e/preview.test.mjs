// The built page in an ordinary browser: no shell bridge, so the preview mode.

import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { before, describe, it } from 'node:test';
import { browserPerFile, fastSplash, SCREENSHOTS, splashGone, stopClock } from './harness.mjs';

const file = browserPerFile();
before(() => mkdirSync(SCREENSHOTS, { recursive: true }));

/** The page in a fresh context, the splash skipped on the page clock. */
async function withPreview(opts, body) {
  const b = await file.browser.newPage(opts);
  try {
    await fastSplash(b.page);
    await b.page.goto(file.server.url);
    await splashGone(b.page);
    await body(b.page, b);
  } finally {
    await b.close();
  }
}

const valueOf = async (page, band) =>
  Number(await page.locator(`.node[data-band="${band}"]`).getAttribute('aria-valuenow'));

describe('preview mode', () => {
  it('opens every page from the rail without a console error', async () => {
    await withPreview({}, async (page, b) => {
      assert.equal(await page.title(), 'Aurvik');
      const pages = [
        ['phones', 'Наушники'],
        ['pl', 'Orvessa'],
        ['settings', 'Настройки'],
        ['eq', 'Эквалайзер'],
      ];
      for (const [id, title] of pages) {
        await page.click(`.rail-btn[data-id="${id}"]`);
        await page.waitForSelector(`.rail-btn[data-id="${id}"].is-on`);
        await page.waitForSelector('.main .page');
        assert.equal(await page.textContent('.top-page'), title);
        assert.equal(await page.getAttribute(`.rail-btn[data-id="${id}"]`, 'aria-current'), 'page');
      }
      // the lens sits behind the chosen button
      const lens = await page.locator('.rail-lens').boundingBox();
      const btn = await page.locator('.rail-btn[data-id="eq"]').boundingBox();
      await page.waitForTimeout(700);
      const settled = await page.locator('.rail-lens').boundingBox();
      assert.ok(lens && btn && settled);
      assert.ok(
        Math.abs(settled.y - btn.y) < 1.5 && Math.abs(settled.height - btn.height) < 1.5,
        'the lens is not on the button',
      );
      assert.equal(await page.getAttribute('.app', 'data-version'), 'браузер');
      assert.deepEqual(b.errors, []);
    });
  });

  it('the power switches work: the rail switch turns the sound on, the big one off again', async () => {
    await withPreview({}, async (page, b) => {
      assert.equal(await page.textContent('.head h1'), 'Звук выключен');
      assert.equal(await page.locator('.rail-power').isDisabled(), false);
      // The grow animation's class lasts a moment only: every class the switch
      // wears is recorded, so a slow machine cannot miss it.
      await page.evaluate(() => {
        const el = document.querySelector('.rail-power');
        window.__railClasses = [];
        new MutationObserver(() => window.__railClasses.push(el.className)).observe(el, {
          attributes: true,
          attributeFilter: ['class'],
        });
      });
      await page.click('.rail-power');
      await page.waitForSelector('.rail-power.is-on');
      assert.equal(await page.getAttribute('.big-power', 'aria-checked'), 'true');
      assert.equal(await page.getAttribute('.head h1', 'aria-label'), 'Bass Boost');
      assert.ok(
        (await page.evaluate(() => window.__railClasses)).some((c) => /\bgo-on\b/.test(c)),
        'the switch never grew',
      );
      await page.click('.big-power');
      await page.waitForSelector('.rail-power:not(.is-on)');
      assert.equal(await page.getAttribute('.head h1', 'aria-label'), 'Звук выключен');
      assert.deepEqual(b.errors, []);
    });
  });

  it('a handle drag sets the band from the pointer and leaves one undo entry; undo and Ctrl+Z bring it back', async () => {
    await withPreview({}, async (page, b) => {
      assert.equal(await valueOf(page, 1), 10.5);
      assert.equal(await page.locator('.tools .icon-btn').first().isDisabled(), true);
      const plot = await page.locator('.plot').boundingBox();
      const node = await page.locator('.node[data-band="1"]').boundingBox();
      await page.mouse.move(node.x + node.width / 2, node.y + node.height / 2);
      await page.mouse.down();
      for (let k = 1; k <= 10; k++) await page.mouse.move(node.x + 15, node.y + 15 - k * 30);
      await page.mouse.up();
      assert.equal(await valueOf(page, 1), 24, 'dragged above the plot is +24 dB');
      assert.ok(node.y - 285 < plot.y);
      assert.equal(await page.getAttribute('.head h1', 'aria-label'), 'Своя кривая');
      assert.equal(await page.getAttribute('.rail-power', 'aria-pressed'), 'true', 'an edit switches the sound on');

      await page.click('.tools .icon-btn >> nth=0');
      assert.equal(await valueOf(page, 1), 10.5);
      assert.equal(await page.locator('.tools .icon-btn').first().isDisabled(), true, 'one press, one undo entry');

      // keys and the wheel step by half a decibel and make no undo entry
      await page.focus('.node[data-band="4"]');
      await page.keyboard.press('ArrowUp');
      await page.keyboard.press('ArrowUp');
      assert.equal(await valueOf(page, 4), -3);
      await page.mouse.move(node.x + 15, node.y + 15);
      const n9 = await page.locator('.node[data-band="9"]').boundingBox();
      await page.mouse.move(n9.x + 15, n9.y + 15);
      await page.mouse.wheel(0, -100);
      await page.waitForFunction(
        () => document.querySelector('.node[data-band="9"]')?.getAttribute('aria-valuenow') === '5',
      );
      assert.equal(await page.locator('.tools .icon-btn').first().isDisabled(), true);

      // the reset makes an entry; Ctrl+Z takes it back
      await page.click('.tools .icon-btn >> nth=1');
      assert.equal(await valueOf(page, 1), 0);
      await page.keyboard.press('Control+z');
      assert.equal(await valueOf(page, 1), 10.5);
      assert.equal(await valueOf(page, 4), -3);
      assert.deepEqual(b.errors, []);
    });
  });

  it('a drag flips the readout and fades the heading from script, with no CSS animation begun on them', async () => {
    // WebKit's web process kept memory for every CSS animation begun on these short-lived
    // spans while a handle moved; the same animations begun from script it gave back.
    await withPreview({ motion: true }, async (page, b) => {
      const parts = '.flip-in, .flip-out, .swap-line, .swap-line > span';
      await page.evaluate((sel) => {
        const seen = { css: [], script: [] };
        window.__seen = seen;
        document.addEventListener(
          'animationstart',
          (e) => {
            if (e.target instanceof Element && e.target.matches(sel)) seen.css.push(e.animationName);
          },
          true,
        );
        const animate = Element.prototype.animate;
        Element.prototype.animate = function (...args) {
          if (this.matches(sel))
            seen.script.push(this.matches('.swap-line > span') ? 'swap-letter' : this.className.split(' ')[0]);
          return animate.apply(this, args);
        };
      }, parts);
      const cssPlaying = () =>
        page.evaluate(
          (sel) =>
            document
              .getAnimations()
              .filter((a) => a instanceof CSSAnimation && a.effect?.target?.matches?.(sel))
              .map((a) => a.animationName),
          parts,
        );
      const node = await page.locator('.node[data-band="1"]').boundingBox();
      await page.mouse.move(node.x + node.width / 2, node.y + node.height / 2);
      await page.mouse.down();
      for (let k = 1; k <= 6; k++) {
        await page.mouse.move(node.x + 15, node.y + 15 + k * 12);
        assert.deepEqual(await cssPlaying(), []);
      }
      await page.mouse.up();
      assert.equal(await page.getAttribute('.head h1', 'aria-label'), 'Своя кривая');
      const seen = await page.evaluate(() => window.__seen);
      assert.deepEqual(seen.css, []);
      const played = new Set(seen.script);
      assert.deepEqual(
        [...played].sort(),
        ['flip-in', 'flip-out', 'swap-letter', 'swap-line'],
        'the flips and fades play, from script',
      );
      assert.deepEqual(b.errors, []);
    });
  });

  it('saves the curve as an own preset, shows it on Mine, and deletes it', async () => {
    await withPreview({}, async (page, b) => {
      assert.equal(await page.locator('.save-btn').isDisabled(), true, 'saving needs the sound on');
      await page.click('.rail-power');
      await page.click('.save-btn');
      await page.waitForSelector('.namer .field:focus');
      await page.keyboard.type('Ночной рейд');
      assert.equal(await page.textContent('.namer-count'), '11/32');
      // The new tile is marked for 1800 ms of the page's time, which a loaded machine
      // can spend before the test gets to look: the test moves the page's clock.
      await stopClock(page);
      await page.keyboard.press('Enter');
      await page.waitForSelector('.tile.is-fresh');
      assert.equal(await page.getAttribute('.seg-b-mine', 'aria-checked'), 'true');
      assert.equal(await page.textContent('.tile.is-on .tile-name'), 'Ночной рейд');
      assert.equal(await page.getAttribute('.head h1', 'aria-label'), 'Ночной рейд');
      assert.equal(await page.textContent('.seg-b-mine .seg-badge'), '1');
      await page.clock.fastForward(1700);
      assert.equal(await page.locator('.tile.is-fresh').count(), 1, 'the mark lasts 1800 ms');
      await page.clock.fastForward(200);
      await page.waitForSelector('.tile:not(.is-fresh)');

      await page.click('.tile-tool[aria-label^="Удалить"]');
      assert.equal(await page.locator('.tile:not(.tile-add)').count(), 0);
      assert.equal(await page.getAttribute('.head h1', 'aria-label'), 'Своя кривая');
      assert.deepEqual(b.errors, []);
    });
  });

  it('the hub flips between the built-in presets', async () => {
    await withPreview({}, async (page, b) => {
      await page.click('.rail-power');
      await page.waitForSelector('.rp-card.is-l.is-on .rp-run');
      assert.equal(await page.getAttribute('.rp-hub', 'aria-label'), 'Переключить на «Острый»');
      await page.click('.rp-hub');
      await page.waitForSelector('.rp-card.is-r.is-on');
      // the card turns at once, the page takes the preset in a transition after it
      await page.waitForSelector('.head h1[aria-label="Острый"]');
      assert.equal(await page.getAttribute('.head h1', 'aria-label'), 'Острый');
      assert.equal(await valueOf(page, 9), 14.5);
      assert.equal(await page.getAttribute('.rp-hub', 'aria-label'), 'Переключить на «Bass Boost»');
      assert.equal(await page.locator('.dev-fix').count(), 1, 'a preset preamp may crackle');
      await page.click('.dev-fix');
      assert.equal(await page.locator('.dev-fix').count(), 0);
      assert.deepEqual(b.errors, []);
    });
  });

  it('plays the melody itself and waves the curve for 3 s; keys typed into the name field do nothing', async () => {
    const b = await file.browser.newPage();
    try {
      const { page } = b;
      await fastSplash(page);
      // counts the notes the page plays itself
      await page.addInitScript(() => {
        window.__notes = [];
        const Real = window.AudioContext;
        window.AudioContext = class extends Real {
          createOscillator() {
            const o = super.createOscillator();
            const start = o.start.bind(o);
            o.start = (when) => {
              window.__notes.push(Math.round(o.frequency.value));
              start(when);
            };
            return o;
          }
        };
      });
      await page.goto(file.server.url);
      await splashGone(page);
      const keys = [
        'ArrowUp',
        'ArrowUp',
        'ArrowDown',
        'ArrowDown',
        'ArrowLeft',
        'ArrowRight',
        'ArrowLeft',
        'ArrowRight',
      ];

      await page.click('.rail-power');
      await page.click('.save-btn');
      await page.waitForSelector('.namer .field:focus');
      for (const k of keys) await page.keyboard.press(k);
      await page.waitForTimeout(200);
      assert.deepEqual(await page.evaluate(() => window.__notes), []);
      await page.keyboard.press('Escape');
      await page.waitForSelector('.save-btn');

      const curve = () => page.getAttribute('.trace-line', 'd');
      const still = await curve();
      await page.locator('body').click({ position: { x: 600, y: 5 } });
      // The wave runs on the page's clock, which only the test moves from here: a
      // machine that holds the page's frames up cannot let the wave end unseen.
      await stopClock(page);
      for (const k of keys) await page.keyboard.press(k);
      await page.clock.runFor(400);
      assert.deepEqual(await page.evaluate(() => window.__notes), [523, 659, 784, 1047, 988, 784, 880, 1047]);
      await page.waitForFunction((d) => document.querySelector('.trace-line')?.getAttribute('d') !== d, still);
      assert.notEqual(await curve(), still, 'the curve does not wave');
      assert.equal(await valueOf(page, 1), 10.5, 'the wave changed the state');
      // Over once 3 s of the page's own time have passed, however slowly its frames come.
      await page.clock.runFor(3300);
      await page.waitForFunction((d) => document.querySelector('.trace-line')?.getAttribute('d') === d, still);
      assert.equal(await curve(), still);
      assert.deepEqual(b.errors, []);
    } finally {
      await b.close();
    }
  });

  it('with Animations off nothing animates on the equalizer page, not even the running outline', async () => {
    // with motion asked for, so only the switch can have stopped the animations
    await withPreview({ motion: true }, async (page, b) => {
      await page.click('.rail-btn[data-id="settings"]');
      await page.click('.switch[aria-label="Анимации"]');
      await page.waitForSelector('.app.no-motion');
      await page.click('.rail-btn[data-id="eq"]');
      await page.click('.rail-power');
      await page.waitForSelector('.rp-card.is-on .rp-run');
      await page.hover('.node[data-band="3"]');
      await page.waitForTimeout(100);
      assert.deepEqual(await page.evaluate(() => document.getAnimations().map((a) => a.constructor.name)), []);
      const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('aurvik-prefs')));
      assert.equal(stored.motion, false);
      assert.deepEqual(b.errors, []);
    });
  });

  for (const [lang, locale] of [
    ['ru', 'ru-RU'],
    ['en', 'en-US'],
  ]) {
    it(`screenshots in ${lang === 'ru' ? 'Russian' : 'English'}`, async () => {
      // what a user sees, the splash and the entrances playing
      const b = await file.browser.newPage({ locale, height: 900, motion: true });
      try {
        const { page } = b;
        await page.goto(file.server.url);
        await page.waitForTimeout(900);
        await page.screenshot({ path: join(SCREENSHOTS, `${lang}-splash.png`) });
        await splashGone(page);
        await page.click('.rail-power');
        await page.waitForTimeout(900);
        await page.screenshot({ path: join(SCREENSHOTS, `${lang}-equalizer.png`) });
        await page.click('.save-btn');
        await page.keyboard.type(lang === 'ru' ? 'Мой рейд' : 'My raid');
        await page.keyboard.press('Enter');
        await page.click('.seg-b-rust');
        await page.click('.rp-hub');
        await page.click('.seg-b-mine');
        await page.hover('.node[data-band="2"]');
        await page.waitForTimeout(900);
        await page.screenshot({ path: join(SCREENSHOTS, `${lang}-mine.png`) });
        await page.click('.rail-btn[data-id="settings"]');
        await page.waitForTimeout(600);
        await page.screenshot({ path: join(SCREENSHOTS, `${lang}-settings.png`) });
        assert.equal(await page.evaluate(() => document.documentElement.lang), lang);
        assert.deepEqual(b.errors, []);
      } finally {
        await b.close();
      }
    });
  }
});
