// What the page keeps while a handle is dragged again and again: the built page in
// chromium (with WebGL through SwiftShader, as the desktop web view draws the cloud
// and the sphere) and the recording stand-in of the shell with the engine set up and
// the equalizer on, as the desktop memory benchmark drives the program. It drags the
// handle of band 5 up and down by 24 px, takes a heap snapshot after a warm-up and
// after each further round of drags (garbage collected first), and prints the page's
// heap, its DOM counters (nodes, listeners) and the kinds of object that grew the
// most between the first and the last snapshot, by count and by size.
//
//   node scripts/drag-memory.mjs [--drags N] [--rounds N] [--gap MS] [--no-webgl]

import { ENGINE_READY, installRecordingBridge, openBrowser, serveDist, splashGone } from '../e2e/harness.mjs';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const drags = arg('--drags', 100);
const rounds = arg('--rounds', 3);
const gap = arg('--gap', 150);
const webgl = !process.argv.includes('--no-webgl');

/** Self size and count by object name (constructor, or the kind for strings, code...). */
async function snapshot(cdp) {
  await cdp.send('HeapProfiler.collectGarbage');
  await cdp.send('HeapProfiler.collectGarbage');
  const chunks = [];
  const onChunk = (e) => chunks.push(e.chunk);
  cdp.on('HeapProfiler.addHeapSnapshotChunk', onChunk);
  await cdp.send('HeapProfiler.takeHeapSnapshot', { reportProgress: false, captureNumericValue: false });
  cdp.off('HeapProfiler.addHeapSnapshotChunk', onChunk);
  const snap = JSON.parse(chunks.join(''));
  const fields = snap.snapshot.meta.node_fields;
  const types = snap.snapshot.meta.node_types[0];
  const width = fields.length;
  const iType = fields.indexOf('type');
  const iName = fields.indexOf('name');
  const iSize = fields.indexOf('self_size');
  const byName = new Map();
  let total = 0;
  for (let i = 0; i < snap.nodes.length; i += width) {
    const type = types[snap.nodes[i + iType]];
    const name = type === 'object' || type === 'native' ? snap.strings[snap.nodes[i + iName]] : `(${type})`;
    const size = snap.nodes[i + iSize];
    total += size;
    const e = byName.get(name) ?? { count: 0, size: 0 };
    e.count++;
    e.size += size;
    byName.set(name, e);
  }
  return { total, byName };
}

async function counters(cdp) {
  const { usedSize } = await cdp.send('Runtime.getHeapUsage');
  const dom = await cdp.send('Memory.getDOMCounters');
  return { heapMB: Number((usedSize / 1048576).toFixed(2)), ...dom };
}

const server = await serveDist();
const b = await openBrowser({ width: 1100, height: 680, webgl });
try {
  await installRecordingBridge(b.page, { answers: ENGINE_READY });
  await b.page.addInitScript(() => {
    localStorage.setItem('aurvik-onboarded', '1');
    localStorage.setItem('aurvik-lang', 'en');
  });
  await b.page.goto(server.url);
  await splashGone(b.page);
  if ((await b.page.locator('.big-power.is-on').count()) === 0) await b.page.click('.big-power');
  await b.page.waitForSelector('.big-power.is-on');
  const cdp = await b.context.newCDPSession(b.page);
  await cdp.send('HeapProfiler.enable');

  let moves = 0;
  const dragMany = async (n) => {
    for (let i = 0; i < n; i++) {
      const box = await b.page.locator('.node[data-band="5"]').boundingBox();
      const x = box.x + box.width / 2;
      const y = box.y + box.height / 2;
      await b.page.mouse.move(x, y);
      await b.page.mouse.down();
      await b.page.mouse.move(x, y + (moves % 2 === 0 ? 24 : -24), { steps: 6 });
      await b.page.mouse.up();
      moves++;
      await b.page.waitForTimeout(gap);
    }
  };

  await dragMany(20);
  await b.page.waitForTimeout(4000);
  const first = await snapshot(cdp);
  console.log(`after ${moves} drags: heap ${(first.total / 1048576).toFixed(2)} MB`, await counters(cdp));
  let last = first;
  for (let r = 0; r < rounds; r++) {
    await dragMany(drags);
    await b.page.waitForTimeout(4000);
    last = await snapshot(cdp);
    console.log(`after ${moves} drags: heap ${(last.total / 1048576).toFixed(2)} MB`, await counters(cdp));
  }
  const grown = [...last.byName.entries()]
    .map(([name, e]) => {
      const f = first.byName.get(name) ?? { count: 0, size: 0 };
      return { name, count: e.count - f.count, size: e.size - f.size };
    })
    .filter((e) => e.count > 0 || e.size > 0);
  const show = (list) =>
    list
      .slice(0, 15)
      .map(
        (e) =>
          `  ${e.name.slice(0, 60).padEnd(60)} ${String(e.count).padStart(8)} ${(e.size / 1024).toFixed(1).padStart(10)} kB`,
      )
      .join('\n');
  console.log(`grown by size, from drag 20 to drag ${moves}:\n${show([...grown].sort((p, q) => q.size - p.size))}`);
  console.log(`grown by count:\n${show([...grown].sort((p, q) => q.count - p.count))}`);
} finally {
  await b.close();
  await server.close();
}
