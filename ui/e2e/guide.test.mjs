// The first-run guide, the Headphones page's ear test and card, and the promotion
// page's comparison, in chromium.

import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { browserPerFile, fastSplash, installRecordingBridge, splashGone, stopClock, until } from './harness.mjs';

const file = browserPerFile();

/** Records, before any page script, what the page does with Web Audio. */
async function watchAudio(page) {
  await page.addInitScript(() => {
    const log = [];
    window.__audio = log;
    const P = AudioContext.prototype;
    const panner = P.createStereoPanner;
    P.createStereoPanner = function () {
      const node = panner.call(this);
      queueMicrotask(() => log.push({ kind: 'pan', value: node.pan.value }));
      return node;
    };
    const close = P.close;
    P.close = function () {
      log.push({ kind: 'close' });
      return close.call(this);
    };
    const S = AudioBufferSourceNode.prototype;
    const start = S.start;
    S.start = function (...a) {
      log.push({ kind: 'start', seconds: this.buffer?.duration ?? 0 });
      this.addEventListener('ended', () => log.push({ kind: 'ended' }));
      return start.apply(this, a);
    };
    const stop = S.stop;
    S.stop = function (...a) {
      log.push({ kind: 'stop' });
      return stop.apply(this, a);
    };
  });
}
const audio = (page) => page.evaluate(() => window.__audio.slice());

const READY = { sound_status: { installed: true, devices: ['Speakers (Realtek Audio)'] } };

async function withApp(answers, body, { mp3 } = {}) {
  const b = await file.browser.newPage({ locale: 'en-US' });
  try {
    await fastSplash(b.page);
    await watchAudio(b.page);
    const rec = await installRecordingBridge(b.page, { answers });
    const mp3s = [];
    b.page.on('response', (r) => {
      if (r.url().endsWith('.mp3')) mp3s.push(r.status());
    });
    if (mp3)
      await b.page.route('**/*.mp3', (route) => route.fulfill({ status: 200, contentType: 'audio/mpeg', body: mp3 }));
    await b.page.goto(file.server.url);
    await splashGone(b.page, { keepGuide: true });
    await body(b.page, b, rec, mp3s);
  } finally {
    await b.close();
  }
}

describe('first-run guide', () => {
  it('opens on the preset step when the engine is ready, plays a demo sample, stops it and writes its key when skipped', async () => {
    await withApp(READY, async (page, b, rec, mp3s) => {
      await page.waitForSelector('.onb-body.is-s1');
      assert.equal(await page.getAttribute('.onb-steps [data-step="0"]', 'class'), 'is-done');
      // every class the card wears: it is lit only while its sample plays (a moment
      // after, as its bars settle), which a loaded machine can let pass unseen
      await page.evaluate(() => {
        const seen = (window.__bassClasses = []);
        const card = document.querySelector('.onb-pick[data-id="bass"]');
        new MutationObserver(() => seen.push(card.className)).observe(card, { attributeFilter: ['class'] });
      });
      await page.click('.onb-pick[data-id="bass"]');
      // fetched and decoded under the page's own security policy, then started
      await until('the sample starts', async () =>
        (await audio(page)).some((e) => e.kind === 'start' && e.seconds > 1.7),
      );
      assert.deepEqual(mp3s, [200]);
      await until('the card lit while its sample played', () =>
        page.evaluate(() => window.__bassClasses.some((c) => /\bis-on\b/.test(c) && /\bis-live\b/.test(c))),
      );
      // picking the preset applied it: the equalizer is on with its curve
      assert.equal(await page.getAttribute('.onb-pick[data-id="bass"]', 'aria-checked'), 'true');

      await page.click('.onb-skip');
      await page.waitForSelector('.onb-back', { state: 'detached' });
      // stopped by the guide, or over by itself already on a slow machine: nothing plays
      // on. A source stopped as its context closes may never tell it ended; a closed
      // context plays nothing either.
      await until('the sample to end', async () => {
        const log = await audio(page);
        const kinds = log.map((e) => e.kind);
        return (
          kinds.filter((k) => k === 'ended').length === kinds.filter((k) => k === 'start').length ||
          kinds.lastIndexOf('close') > kinds.lastIndexOf('start')
        );
      });
      const after = await audio(page);
      assert.ok(
        after.some((e) => e.kind === 'close'),
        'the guide left its audio context open',
      );
      assert.equal(await page.evaluate(() => localStorage.getItem('aurvik-onboarded')), '1');

      await page.reload();
      await splashGone(page, { keepGuide: true });
      await page.waitForTimeout(400);
      assert.equal(await page.locator('.onb-back').count(), 0, 'the guide came back after it was skipped');
      assert.deepEqual(b.errors, []);
    });
  });

  it('keeps working when a demo sample cannot be decoded; the Headphones card shows a long, marked-up name as text; the ear test pans left then right', async () => {
    const name = `<b id="inj">Headset</b> ${'A'.repeat(1000)}`;
    const answers = { sound_status: { installed: true, devices: [name, 'Second', 'Third'] } };
    await withApp(
      answers,
      async (page, b) => {
        await page.waitForSelector('.onb-body.is-s1');
        await page.click('.onb-pick[data-id="heads"]');
        await page.waitForSelector('.onb-pick[data-id="heads"].is-on');
        // the card settles back to rest without a sample
        await page.waitForSelector('.onb-pick[data-id="heads"].is-live', { state: 'detached' });
        await page.click('.onb-steps [data-step="2"]');
        await page.waitForSelector('.onb-body.is-s2');
        assert.deepEqual(await page.$$eval('.onb-cap', (els) => els.map((e) => e.textContent)), ['Ctrl', 'Alt', 'S']);
        await page.click('.onb-skip');
        await page.waitForSelector('.onb-back', { state: 'detached' });

        await page.click('.rail-btn[data-id="phones"]');
        await page.waitForSelector('.hero-dev-name');
        assert.equal(await page.textContent('.hero-dev-name'), name);
        assert.equal(await page.locator('#inj').count(), 0, 'markup in a device name became an element');
        assert.equal(await page.textContent('.hero-dev-line'), 'and 2 more');
        const card = await page.locator('.hero-dev').boundingBox();
        assert.ok(card && card.height < 480, `a long device name stretched the card to ${card?.height} px`);

        // whether the button was ever marked held, seen by the page itself however slow the machine
        await page.evaluate(() => {
          const el = document.querySelector('[data-ear="left"]');
          new MutationObserver(() => {
            if (el.classList.contains('is-held')) window.__held = true;
          }).observe(el, { attributes: true });
        });
        await page.click('[data-ear="left"]');
        await until('the left button held', () => page.evaluate(() => window.__held === true));
        await page.click('[data-ear="right"]');
        await until('two pans', async () => (await audio(page)).filter((e) => e.kind === 'pan').length === 2);
        assert.deepEqual(
          (await audio(page)).filter((e) => e.kind === 'pan').map((e) => e.value),
          [-1, 1],
        );
        await page.waitForSelector('[data-ear="left"].is-held', { state: 'detached' });
        assert.deepEqual(b.errors, []);
      },
      { mp3: Buffer.from('not a recording at all') },
    );
  });
});

describe('promotion page', () => {
  it('sweeps the line to 28 %, 72 % and back to 50 % on its schedule, and a drag takes over for good', async () => {
    const b = await file.browser.newPage();
    try {
      // The page clock stops once the splash has gone and then moves one frame at a
      // time: every frame of the sweep is drawn, however long the machine holds the
      // page up between two of them.
      await fastSplash(b.page);
      await b.page.goto(file.server.url);
      await splashGone(b.page);
      await stopClock(b.page);
      const frames = async (ms) => {
        for (let t = 0; t < ms; t += 16) await b.page.clock.runFor(16);
      };
      // the page's own clock: when the comparison appeared and where its line was on every frame
      await b.page.evaluate(() => {
        window.__sweep = [];
        const seen = new MutationObserver(() => {
          const el = document.querySelector('.pl-cmp');
          if (!el || window.__sweepFrom !== undefined) return;
          window.__sweepFrom = performance.now();
          const step = (now) => {
            window.__sweep.push([now - window.__sweepFrom, Number(el.dataset.pos)]);
            if (now - window.__sweepFrom < 2600) requestAnimationFrame(step);
          };
          requestAnimationFrame(step);
        });
        seen.observe(document.body, { childList: true, subtree: true });
      });
      await b.page.click('.rail-btn[data-id="pl"]');
      await until('the sweep to end', async () => {
        await frames(160);
        return b.page.evaluate(() => (window.__sweep.at(-1)?.[0] ?? 0) >= 2600);
      });
      const samples = await b.page.evaluate(() => window.__sweep);
      // Where the line may be at each sampled frame: somewhere on the schedule between
      // the previous frame and this one (a frame shows what the one before it set).
      const KEYS = [
        [0, 50],
        [450, 28],
        [1100, 72],
        [1600, 50],
      ];
      const planned = (y) => {
        if (y < 350) return 50;
        const u = Math.min(1600, y - 350);
        let i = 1;
        while (i < KEYS.length - 1 && KEYS[i][0] < u) i++;
        const [t0, v0] = KEYS[i - 1];
        const [t1, v1] = KEYS[i];
        const p = Math.min(1, Math.max(0, (u - t0) / (t1 - t0)));
        return v0 + (v1 - v0) * (p < 0.5 ? 2 * p * p : 1 - (2 - 2 * p) ** 2 / 2);
      };
      for (let i = 1; i < samples.length; i++) {
        const [t, pos] = samples[i];
        const from = samples[Math.max(0, i - 2)][0] - 20;
        let lo = Infinity;
        let hi = -Infinity;
        for (let y = from; y <= t; y += 5) {
          lo = Math.min(lo, planned(y));
          hi = Math.max(hi, planned(y));
        }
        assert.ok(
          pos >= lo - 0.5 && pos <= hi + 0.5,
          `at ${t.toFixed(0)} ms the line was at ${pos} %, the schedule says ${lo.toFixed(1)}..${hi.toFixed(1)} %`,
        );
      }
      // the turning points were reached, and the line came back to the middle
      assert.ok(
        samples.some(([t, p]) => t > 600 && t < 1100 && p < 35),
        'the line never swung left',
      );
      assert.ok(
        samples.some(([t, p]) => t > 1200 && t < 1800 && p > 65),
        'the line never swung right',
      );
      assert.equal(samples.at(-1)[1], 50);

      // a new preset replays the sweep; a press during it stops the sweep where the pointer is
      await b.page.click('.pl-chip[data-id="winter"]');
      const box = await b.page.locator('.pl-cmp').boundingBox();
      await b.page.mouse.move(box.x + box.width * 0.1, box.y + box.height / 2);
      await b.page.mouse.down();
      await b.page.mouse.move(box.x - 40, box.y + box.height / 2);
      assert.equal(await b.page.getAttribute('.pl-cmp', 'data-pos'), '0.00');
      await b.page.mouse.up();
      await frames(2200);
      assert.equal(
        await b.page.getAttribute('.pl-cmp', 'data-pos'),
        '0.00',
        'the sweep moved the line after the user took over',
      );
      assert.deepEqual(b.errors, []);
    } finally {
      await b.close();
    }
  });
});
