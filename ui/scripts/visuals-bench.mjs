// Benchmark of the WebGL visuals: the built page in chromium with SwiftShader at
// 1100 x 680, on the Headphones page with the sphere and the animated background
// running (preview mode, equalizer on). Over 10 s of the page's clock it reports the
// sphere's and the background's drawn frames a second and the main thread's time per
// sphere frame (all tasks, and the page's own script), and the size of the main
// script. Goals: at least 30 frames a second; at most 4 ms of script a frame; the
// finished interface's main script at most 928,054 bytes.
//
//   node scripts/visuals-bench.mjs [--seconds N]

import { readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { DIST, openBrowser, serveDist, splashGone } from '../e2e/harness.mjs';

const argSeconds = process.argv.indexOf('--seconds');
const seconds = argSeconds > 0 ? Number(process.argv[argSeconds + 1]) : 10;

// the page's own script is index-*.js; the 3D library comes as a chunk loaded on demand
const scripts = readdirSync(join(DIST, 'assets'))
  .filter((f) => f.endsWith('.js'))
  .map((f) => ({ f, size: statSync(join(DIST, 'assets', f)).size }));
const main = scripts.find((s) => s.f.startsWith('index-'));
const chunks = scripts.filter((s) => s !== main);

const server = await serveDist();
const b = await openBrowser({ width: 1100, height: 680, webgl: true });
try {
  await b.page.addInitScript(() => {
    const draws = { sphere: 0, cloud: 0 };
    window.__draws = draws;
    for (const proto of [WebGLRenderingContext.prototype, WebGL2RenderingContext.prototype]) {
      const drawArrays = proto.drawArrays;
      proto.drawArrays = function (...a) {
        if (this instanceof WebGL2RenderingContext) draws.sphere++;
        else draws.cloud += 0.5; // two passes a frame
        return drawArrays.apply(this, a);
      };
    }
  });
  await b.page.goto(server.url);
  await splashGone(b.page);
  await b.page.click('.rail-btn[data-id="phones"]');
  await b.page.waitForSelector('.sphere > canvas');
  await b.page.click('.rail-power');
  await b.page.waitForSelector('.rail-power.is-on');
  await b.page.waitForTimeout(2000);

  const cdp = await b.context.newCDPSession(b.page);
  await cdp.send('Performance.enable');
  const metrics = async () => {
    const { metrics: m } = await cdp.send('Performance.getMetrics');
    return Object.fromEntries(m.map((x) => [x.name, x.value]));
  };
  const count = () => b.page.evaluate(() => ({ ...window.__draws, t: performance.now() }));
  const m0 = await metrics();
  const c0 = await count();
  await b.page.waitForTimeout(seconds * 1000);
  const m1 = await metrics();
  const c1 = await count();

  const span = (c1.t - c0.t) / 1000;
  const sphereFrames = c1.sphere - c0.sphere;
  const cloudFrames = c1.cloud - c0.cloud;
  const perFrame = (name) => (((m1[name] ?? 0) - (m0[name] ?? 0)) * 1000) / Math.max(1, sphereFrames);
  const fmt = (x, d = 1) => x.toFixed(d);
  console.log(`visuals over ${fmt(span)} s of the page's clock at 1100 x 680 (SwiftShader):`);
  console.log(`  sphere:      ${fmt(sphereFrames / span)} frames/s (goal at least 30)`);
  console.log(`  background:  ${fmt(cloudFrames / span)} frames/s`);
  console.log(`  main thread: ${fmt(perFrame('TaskDuration'), 2)} ms per sphere frame, all tasks`);
  console.log(`  page script: ${fmt(perFrame('ScriptDuration'), 2)} ms per sphere frame (goal at most 4)`);
  console.log(`  main script: ${main.size} bytes (${main.f}; goal for the finished interface at most 928054)`);
  for (const c of chunks) console.log(`  chunk:       ${c.size} bytes (${c.f}, loaded on demand)`);
} finally {
  await b.close();
  await server.close();
}
