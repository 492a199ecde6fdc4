// Names from outside (stored presets, device names, the repair event) are text, never
// markup, and a very long one or one with control characters keeps the layout whole.

import assert from 'node:assert/strict';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { browserPerFile, fastSplash, installRecordingBridge, SCREENSHOTS, SHARP_ON, splashGone } from './harness.mjs';

const GAINS = [4, 2, 0, -2, 1, 3, 5, 2, 0, -1];
const MARKUP = '<img src=x onerror="window.__pwned=1"><b>bold</b>';
const LONG = MARKUP + 'Ж'.repeat(1000);
const CONTROLS = 'line\nbreak\ttab\u0007bell\u202Ereversed\u0000end';

const file = browserPerFile();

/** An init script: puts the entries into local storage before the page's script runs. */
function seed(items) {
  for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
}

/** Elements that stick out of the given container, as "selector: by how much". */
async function overflow(page, container, children) {
  return page.evaluate(
    ([container, children]) => {
      const out = [];
      for (const box of document.querySelectorAll(container)) {
        const r = box.getBoundingClientRect();
        for (const el of box.querySelectorAll(children)) {
          const e = el.getBoundingClientRect();
          if (e.right > r.right + 1 || e.left < r.left - 1)
            out.push(`${el.className}: ${Math.round(e.right - r.right)} px`);
        }
      }
      return out;
    },
    [container, children],
  );
}

async function pageFits(page) {
  return page.evaluate(() => {
    const main = document.querySelector('.main');
    return {
      doc: document.documentElement.scrollWidth <= window.innerWidth,
      main: main ? main.scrollWidth <= main.clientWidth : false,
    };
  });
}

describe('names from outside', () => {
  it('stored own presets with markup, 1000 characters and control characters are shown as one line of text', async () => {
    const b = await file.browser.newPage();
    try {
      const { page } = b;
      await fastSplash(page);
      const presets = [
        { id: 'long', name: LONG, gains: GAINS, hue: 20 },
        { id: 'ctrl', name: CONTROLS, gains: GAINS.map((g) => -g), hue: 200 },
      ];
      const state = { on: true, preset: 'mine:long', gains: GAINS, volume: 0, balance: 0, strict: false, space: 0 };
      await page.addInitScript(seed, { 'aurvik-mine': JSON.stringify(presets), 'aurvik-v1': JSON.stringify(state) });
      await page.goto(file.server.url);
      await splashGone(page);

      assert.equal(await page.evaluate(() => window.__pwned), undefined);
      assert.equal(await page.locator('.main img, .main b:text("bold")').count(), 0, 'a name became markup');
      // the shelf opens on Mine for an own preset, and the title is the preset's name
      assert.equal(await page.getAttribute('.seg-b-mine', 'aria-checked'), 'true');
      const names = await page.locator('.tile-name').allTextContents();
      assert.equal(names[0], LONG);
      assert.equal(names[1], 'line break tab bell reversed end');
      assert.equal(await page.getAttribute('.head h1', 'aria-label'), LONG);

      const fits = await pageFits(page);
      assert.deepEqual(fits, { doc: true, main: true });
      assert.deepEqual(await overflow(page, '.tile', '.tile-name, .tile-tools'), []);
      assert.deepEqual(await overflow(page, '.head', '.head-text, .big-power'), []);
      for (const h of await page
        .locator('.tile-name')
        .evaluateAll((els) => els.map((e) => e.getBoundingClientRect().height)))
        assert.ok(h < 24, `a tile name is ${h} px tall`);
      const head = await page.locator('.head').boundingBox();
      assert.ok(head.height < 90, `the head grew to ${head.height} px`);

      // the share code carries the name as it was cut for sharing
      await page.screenshot({ path: join(SCREENSHOTS, 'bad-names.png') });
      assert.deepEqual(b.errors, []);
    } finally {
      await b.close();
    }
  });

  it('a device name with markup and 1000 characters stays inside the level strip, as text', async () => {
    const b = await file.browser.newPage();
    try {
      const { page } = b;
      await fastSplash(page);
      const device = `${LONG} ${CONTROLS} (USB Audio)`;
      const rec = await installRecordingBridge(page, {
        answers: { sound_status: { installed: true, devices: [device] } },
      });
      await page.addInitScript(seed, {
        'aurvik-v1': JSON.stringify(SHARP_ON),
      });
      await page.goto(file.server.url);
      await splashGone(page);
      await page.waitForSelector('.device-status.is-warn');

      assert.equal(await page.evaluate(() => window.__pwned), undefined);
      assert.equal(await page.locator('.device img, .device b').count(), 0);
      const shown = await page.textContent('.device .mq');
      assert.equal(shown, `${LONG} line break tab bell reversed end`);
      assert.equal(await page.getAttribute('.device', 'title'), `${LONG} line break tab bell reversed end (USB Audio)`);
      assert.deepEqual(await overflow(page, '.strip', '.device, .dev-fix, .slider'), []);
      assert.deepEqual(await pageFits(page), { doc: true, main: true });

      await rec.listening('aurvik-repaired');
      await rec.emit('aurvik-repaired', { how: 'detach', device });
      await page.waitForSelector('.guard-note');
      assert.equal(await page.locator('.guard-note img, .guard-note b:text("bold")').count(), 0);
      const note = await page.locator('.guard-note').boundingBox();
      assert.ok(
        note.width <= 560 && note.x >= 0 && note.x + note.width <= 1100,
        `the note is ${note.width} px wide at ${note.x}`,
      );
      assert.ok(note.height < 130, `the note grew to ${note.height} px`);
      assert.ok(note.y + note.height <= 680, 'the note runs off the window');
      await page.screenshot({ path: join(SCREENSHOTS, 'bad-device.png') });
      assert.deepEqual(b.errors, []);
    } finally {
      await b.close();
    }
  });
});
