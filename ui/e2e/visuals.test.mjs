// The WebGL visuals in chromium with SwiftShader: the spectrum sphere on the
// Headphones page and the animated background behind every page.

import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { browserPerFile, installRecordingBridge, splashGone, until } from './harness.mjs';

const file = browserPerFile({ webgl: true });

/**
 * Counts, before any page script runs, the WebGL contexts made and the draw calls of
 * each canvas class; optionally refuses WebGL altogether.
 */
async function watchWebGl(page, { refuse = false } = {}) {
  await page.addInitScript((refuse) => {
    const made = { webgl: 0, webgl2: 0 };
    const draws = {};
    window.__gl = { made, draws };
    const getContext = HTMLCanvasElement.prototype.getContext;
    const seen = new WeakSet();
    HTMLCanvasElement.prototype.getContext = function (kind, opts) {
      if (/webgl/.test(kind) && refuse) return null;
      const ctx = getContext.call(this, kind, opts);
      if (ctx && /webgl/.test(kind) && !seen.has(ctx)) {
        seen.add(ctx);
        made[kind === 'webgl2' ? 'webgl2' : 'webgl']++;
      }
      return ctx;
    };
    for (const proto of [WebGLRenderingContext.prototype, WebGL2RenderingContext.prototype]) {
      const drawArrays = proto.drawArrays;
      proto.drawArrays = function (...a) {
        const key = this.canvas.className || 'sphere';
        draws[key] = (draws[key] ?? 0) + 1;
        return drawArrays.apply(this, a);
      };
    }
  }, refuse);
}

const gl = (page) => page.evaluate(() => JSON.parse(JSON.stringify(window.__gl)));

async function withPage(opts, body) {
  const b = await file.browser.newPage({ motion: opts.motion });
  try {
    await watchWebGl(b.page, opts);
    if (opts.prefs)
      await b.page.addInitScript((p) => localStorage.setItem('aurvik-prefs', JSON.stringify(p)), opts.prefs);
    const bridge = opts.bridge ? await installRecordingBridge(b.page, opts.bridge) : null;
    await b.page.goto(file.server.url);
    await splashGone(b.page);
    await body(b.page, b, bridge);
  } finally {
    await b.close();
  }
}

const openPage = async (page, id) => {
  await page.click(`.rail-btn[data-id="${id}"]`);
  await page.waitForSelector(`.rail-btn[data-id="${id}"].is-on`);
};

const shaderErrors = (errors) => errors.filter((e) => /shader|WebGLProgram|GL_INVALID/i.test(e));

// The sphere draws whatever the Animations switch says, so most checks run with it
// off: the still background then costs SwiftShader nothing between changes.
describe('spectrum sphere and background', () => {
  it('one WebGL context per visual however often the page is revisited; a sphere that moves; no shader error; a still background redrawn only on change', async () => {
    await withPage({ prefs: { motion: false } }, async (page, b) => {
      await until('first cloud frame', async () => ((await gl(page)).draws['calm-cloud'] ?? 0) > 0);
      for (let visit = 0; visit < 3; visit++) {
        await openPage(page, 'phones');
        await page.waitForSelector('.sphere > canvas');
        await until('sphere frames', async () => ((await gl(page)).draws.sphere ?? 0) > 0);
        if (visit === 2) {
          const sphere = page.locator('.sphere');
          // past the entrance animation, so only the drawing itself can differ
          await page.waitForTimeout(1000);
          const one = await sphere.screenshot();
          await page.waitForTimeout(300);
          const two = await sphere.screenshot();
          assert.notDeepEqual(one, two, 'two frames of the sphere look the same');
          const box = await sphere.boundingBox();
          assert.ok(box && box.height >= 359 && box.height <= 361, `the sphere box is ${box?.height} px tall`);
        }
        await openPage(page, 'eq');
        await page.waitForSelector('.sphere', { state: 'detached' });
      }
      const { made } = await gl(page);
      assert.equal(made.webgl2, 1, 'the sphere made a second context');
      assert.equal(made.webgl, 1, 'the background made a second context');

      // switching pages above changed nothing the background shows
      const settled = (await gl(page)).draws['calm-cloud'];
      await page.waitForTimeout(600);
      assert.equal((await gl(page)).draws['calm-cloud'], settled, 'the still background redrew without a change');
      // turning the sound on does change it
      await page.click('.rail-power');
      await until('a redraw after the change', async () => (await gl(page)).draws['calm-cloud'] > settled);
      const changed = (await gl(page)).draws['calm-cloud'];
      await page.waitForTimeout(600);
      assert.equal((await gl(page)).draws['calm-cloud'], changed);
      assert.deepEqual(shaderErrors(b.errors), []);
      assert.deepEqual(b.errors, []);
    });
  });

  it('keeps drawing the background while motion is on', async () => {
    // the default user's: no reduced motion asked for either
    await withPage({ motion: true }, async (page, b) => {
      await until('cloud frames', async () => ((await gl(page)).draws['calm-cloud'] ?? 0) > 6);
      const a = (await gl(page)).draws['calm-cloud'];
      await until('more cloud frames', async () => (await gl(page)).draws['calm-cloud'] > a + 4);
      assert.deepEqual(b.errors, []);
    });
  });

  it('asks for the spectrum after listening, stops it when the page is left, and survives bad events', async () => {
    await withPage(
      { prefs: { motion: false }, bridge: { answers: { sound_status: { installed: true, devices: ['Speakers'] } } } },
      async (page, b, bridge) => {
        await openPage(page, 'phones');
        await until('spectrum_start', () => bridge.names().includes('spectrum_start'));
        const listenAt = bridge.log.findIndex((e) => e.kind === 'listen' && e.event === 'aurvik-spectrum');
        const startAt = bridge.log.findIndex((e) => e.kind === 'invoke' && e.cmd === 'spectrum_start');
        assert.ok(listenAt >= 0 && listenAt < startAt, 'spectrum_start went out before the page listened');
        for (const payload of [
          new Array(10).fill(200),
          new Array(200).fill(90),
          [NaN, 1e9, -4, '7', null],
          'loud',
          null,
        ]) {
          await bridge.emit('aurvik-spectrum', payload);
        }
        await page.waitForTimeout(200);
        await bridge.emit('aurvik-spectrum', new Array(64).fill(180));
        await page.waitForTimeout(300);
        assert.ok(await page.locator('.sphere > canvas').isVisible(), 'the sphere is gone after bad events');
        await openPage(page, 'eq');
        await until('spectrum_stop', () => bridge.names().includes('spectrum_stop'));
        const names = bridge.names();
        assert.ok(names.lastIndexOf('spectrum_stop') > names.lastIndexOf('spectrum_start'));
        assert.deepEqual(b.errors, []);
      },
    );
  });

  it('leaves the page working when WebGL is refused', async () => {
    await withPage({ refuse: true, prefs: { motion: false } }, async (page, b) => {
      await openPage(page, 'phones');
      await page.waitForSelector('.page .head h1');
      // the failed sphere draws nothing in its place once its scene could not be built
      await page.waitForSelector('.sphere', { state: 'detached' });
      // the rest of the interface carries on: the power switch and the pages
      await page.click('.rail-power');
      await page.waitForSelector('.rail-power.is-on');
      await openPage(page, 'eq');
      await openPage(page, 'phones');
      assert.equal(await page.textContent('.top-page'), 'Наушники');
      const { draws } = await gl(page);
      assert.deepEqual(draws, {});
      // a machine without WebGL is no error of the page's: nothing is reported as one
      assert.deepEqual(b.errors, []);
    });
  });
});
