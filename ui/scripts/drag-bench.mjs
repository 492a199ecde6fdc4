// Benchmark of a handle drag on the equalizer page: the page built from the current
// sources without minifying (so components keep their names), in chromium at
// 1100 x 680 with the recording stand-in of the shell, the engine set up. The main
// thread is slowed down by CPU throttling, as on a machine busy with other work.
//
// It hovers a band handle once, then presses it and moves the pointer up and down over
// the plot, each move waiting for the browser to take it. It reports, per pointer
// move: the React commits and the components drawn (from React's own commit hook, the
// one its developer tools use, so nothing in the page changes for it), the main
// thread's busy time, the frames' intervals while dragging, and how long after the
// last move the handle showed where the pointer was.
//
// With --trace it also lists where the main thread's time went during the drag, by
// the browser's own trace events (self time, so nested events are not counted twice).
//
// With --profile it lists the page's script functions that took the most time.
//
//   node scripts/drag-bench.mjs [--moves N] [--throttle RATE] [--webgl] [--trace] [--profile]

import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { build } from 'vite';
import { ENGINE_READY, installRecordingBridge, openBrowser, serveDist, splashGone } from '../e2e/harness.mjs';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const moves = arg('--moves', 120);
const throttle = arg('--throttle', 4);
const webgl = process.argv.includes('--webgl');
const trace = process.argv.includes('--trace');
const profile = process.argv.includes('--profile');

const ui = new URL('..', import.meta.url).pathname;
const out = mkdtempSync(join(tmpdir(), 'aurvik-drag-bench-'));
await build({
  root: ui,
  configFile: join(ui, 'vite.config.ts'),
  logLevel: 'warn',
  build: { outDir: out, emptyOutDir: true, minify: false },
});

// Counts, at every commit, the function components React ran: a component whose
// props and hook state are the objects it had at the previous commit was skipped.
function installRenderCounter() {
  const seen = new WeakMap();
  const stats = { commits: 0, renders: 0, byName: {} };
  window.__renders = stats;
  // function, class, forwardRef and simple memo components; a memo with its own
  // comparison (14) only wraps the function that draws, which is counted itself
  const COMPONENT_TAGS = new Set([0, 1, 11, 15]);
  const nameOf = (f) => {
    const t = f.type?.type ?? f.type?.render ?? f.type;
    return t?.displayName || t?.name || 'anonymous';
  };
  const walk = (f) => {
    for (; f; f = f.sibling) {
      if (COMPONENT_TAGS.has(f.tag)) {
        const prev = seen.get(f) ?? (f.alternate ? seen.get(f.alternate) : undefined);
        if (!prev || prev.p !== f.memoizedProps || prev.s !== f.memoizedState) {
          stats.renders++;
          const n = nameOf(f);
          stats.byName[n] = (stats.byName[n] ?? 0) + 1;
        }
        const mark = { p: f.memoizedProps, s: f.memoizedState };
        seen.set(f, mark);
        if (f.alternate) seen.set(f.alternate, mark);
      }
      walk(f.child);
    }
  };
  window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    supportsFiber: true,
    renderers: new Map(),
    inject(renderer) {
      this.renderers.set(1, renderer);
      return 1;
    },
    checkDCE() {},
    onScheduleFiberRoot() {},
    onCommitFiberUnmount() {},
    onPostCommitFiberRoot() {},
    onCommitFiberRoot(_id, root) {
      stats.commits++;
      walk(root.current.child);
    },
  };
  // frame intervals, from the browser's own frame clock
  const frames = [];
  window.__frames = frames;
  const tick = (t) => {
    frames.push(t);
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
}

/** Self time by function (name, file and line) from a CPU profile of the page. */
function selfTimes({ nodes, samples, timeDeltas }) {
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const self = new Map();
  samples.forEach((id, i) => {
    const f = byId.get(id).callFrame;
    const where = `${f.functionName || '(anonymous)'} ${f.url.split('/').pop()}:${f.lineNumber + 1}`;
    self.set(where, (self.get(where) ?? 0) + (timeDeltas[i] ?? 0));
  });
  return [...self.entries()].sort((p, q) => q[1] - p[1]);
}

/** Self time by event name on the page's main thread, from a chromium trace. */
function mainThreadTime(traceEvents) {
  const main = traceEvents.find((e) => e.ph === 'M' && e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
  if (!main) return [];
  const spans = traceEvents
    .filter((e) => e.ph === 'X' && e.pid === main.pid && e.tid === main.tid && e.dur > 0)
    .sort((p, q) => p.ts - q.ts || q.dur - p.dur);
  const self = new Map();
  const open = [];
  for (const e of spans) {
    while (open.length && open.at(-1).ts + open.at(-1).dur <= e.ts) open.pop();
    const parent = open.at(-1);
    if (parent) self.set(parent.name, (self.get(parent.name) ?? 0) - e.dur);
    self.set(e.name, (self.get(e.name) ?? 0) + e.dur);
    open.push(e);
  }
  return [...self.entries()].sort((p, q) => q[1] - p[1]);
}

const server = await serveDist(out);
const b = await openBrowser({ width: 1100, height: 680, webgl });
try {
  await installRecordingBridge(b.page, { answers: ENGINE_READY });
  await b.page.addInitScript(installRenderCounter);
  await b.page.addInitScript(() => {
    localStorage.setItem('aurvik-onboarded', '1');
    localStorage.setItem('aurvik-lang', 'en');
  });
  await b.page.goto(server.url);
  await splashGone(b.page);
  await b.page.click('.big-power');
  await b.page.waitForSelector('.big-power.is-on');
  await b.page.waitForTimeout(1500);

  const snap = () =>
    b.page.evaluate(() => ({
      commits: window.__renders.commits,
      renders: window.__renders.renders,
      byName: { ...window.__renders.byName },
      frames: window.__frames.length,
      t: performance.now(),
    }));
  const diff = (a, z) => {
    const names = {};
    for (const [n, c] of Object.entries(z.byName)) {
      const d = c - (a.byName[n] ?? 0);
      if (d > 0) names[n] = d;
    }
    return { commits: z.commits - a.commits, renders: z.renders - a.renders, names };
  };
  const top = (names, per) =>
    Object.entries(names)
      .sort((x, y) => y[1] - x[1])
      .map(([n, c]) => `${n} ${(c / per).toFixed(c % per ? 1 : 0)}`)
      .join(', ');

  const node = b.page.locator('.node[data-band="3"]');
  const box = await node.boundingBox();
  const plot = await b.page.locator('.plot').boundingBox();
  const x = box.x + box.width / 2;

  // one pointer entering a handle, and leaving it
  await b.page.mouse.move(x, plot.y - 40);
  await b.page.waitForTimeout(300);
  const h0 = await snap();
  await b.page.mouse.move(x, box.y + box.height / 2);
  await b.page.waitForTimeout(300);
  const h1 = await snap();
  await b.page.mouse.move(x, plot.y - 40);
  await b.page.waitForTimeout(300);
  const hover = diff(h0, h1);

  const cdp = await b.context.newCDPSession(b.page);
  await cdp.send('Performance.enable');
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: throttle });
  const metrics = async () => {
    const { metrics: m } = await cdp.send('Performance.getMetrics');
    return Object.fromEntries(m.map((e) => [e.name, e.value]));
  };

  await b.page.mouse.move(x, box.y + box.height / 2);
  await b.page.mouse.down();
  await b.page.waitForTimeout(300);
  const browser = b.context.browser();
  if (trace)
    await browser.startTracing(b.page, {
      categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'blink', 'cc', 'toplevel'],
    });
  if (profile) {
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.start');
  }
  const m0 = await metrics();
  const d0 = await snap();
  const ys = [];
  for (let i = 0; i < moves; i++) {
    // a sweep between 10 % and 90 % of the plot's height, 40 moves each way
    const u = (i % 80) / 40;
    const f = u <= 1 ? u : 2 - u;
    const y = plot.y + plot.height * (0.1 + 0.8 * f);
    ys.push(y);
    await b.page.mouse.move(x, y);
  }
  const sent = Date.now();
  // where the last move puts the band, as the page computes it (gain from the height)
  const lastY = ((ys.at(-1) - plot.y) / plot.height) * 100;
  const want = Math.round(((50 - lastY) / 40) * 24 * 2) / 2;
  await b.page.waitForFunction(
    (w) => Math.abs(Number(document.querySelector('.node[data-band="3"]').getAttribute('aria-valuenow')) - w) < 0.51,
    want,
    { polling: 'raf' },
  );
  const lag = Date.now() - sent;
  const m1 = await metrics();
  const d1 = await snap();
  const functions = profile ? selfTimes((await cdp.send('Profiler.stop')).profile) : [];
  const spent = trace ? mainThreadTime(JSON.parse((await browser.stopTracing()).toString()).traceEvents) : [];
  const frameTimes = await b.page.evaluate(
    ([from, to]) =>
      window.__frames
        .slice(from, to)
        .map((t, i, a) => (i ? t - a[i - 1] : 0))
        .slice(1),
    [d0.frames, d1.frames],
  );
  await b.page.mouse.up();
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: 1 });

  const drag = diff(d0, d1);
  const sorted = [...frameTimes].sort((p, q) => p - q);
  const pct = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? 0;
  const mean = sorted.reduce((s, v) => s + v, 0) / Math.max(1, sorted.length);
  const fmt = (v, d = 1) => v.toFixed(d);
  const perMove = (name) => fmt((((m1[name] ?? 0) - (m0[name] ?? 0)) * 1000) / moves, 2);
  console.log(`drag of one handle, ${moves} pointer moves, CPU throttled ${throttle}x${webgl ? ', WebGL on' : ''}:`);
  console.log(`  hover (pointer enters a handle): ${hover.commits} commits, ${hover.renders} component renders`);
  console.log(`    ${top(hover.names, 1) || 'nothing'}`);
  console.log(
    `  per move: ${fmt(drag.commits / moves, 2)} commits, ${fmt(drag.renders / moves)} component renders,` +
      ` ${perMove('TaskDuration')} ms main thread,` +
      ` ${perMove('ScriptDuration')} ms script, ${perMove('RecalcStyleDuration')} ms style,` +
      ` ${perMove('LayoutDuration')} ms layout`,
  );
  console.log(`    drawn per move: ${top(drag.names, moves)}`);
  console.log(
    `  frames while dragging: ${frameTimes.length}, interval mean ${fmt(mean)} ms, median ${fmt(pct(0.5))} ms,` +
      ` p95 ${fmt(pct(0.95))} ms, max ${fmt(sorted.at(-1) ?? 0)} ms`,
  );
  console.log(`  the handle reached the pointer ${lag} ms after the last move was taken`);
  if (profile) {
    console.log('  script per move, by function (self time):');
    for (const [name, us] of functions.slice(0, 15)) console.log(`    ${name}: ${fmt(us / 1000 / moves, 2)} ms`);
  }
  if (trace) {
    console.log('  main thread per move, by trace event (self time):');
    for (const [name, us] of spent.slice(0, 12)) console.log(`    ${name}: ${fmt(us / 1000 / moves, 2)} ms`);
  }
} finally {
  await b.close();
  await server.close();
  rmSync(out, { recursive: true, force: true });
}
