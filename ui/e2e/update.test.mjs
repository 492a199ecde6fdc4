// The update notice against a recording stand-in of the desktop shell: when it asks
// for a new version, what it remembers of the answer and of a closed notice.

import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { browserPerFile, ENGINE_READY, until } from './harness.mjs';

const file = browserPerFile();

const withApp = file.withApp;

describe('update notice', () => {
  const INFO = { version: '1.9.2', date: '2026-12-01', sha256: 'ab'.repeat(32) };
  const checks = (rec) => rec.names().filter((n) => n === 'update_check').length;
  const splashLeft = (rec) => until('the first diag_run', () => rec.commands().find((c) => c.cmd === 'diag_run'));

  const cases = [
    ['no earlier check', () => ({}), true],
    ['a check 25 hours ago', (now) => ({ 'aurvik-update-checked': String(now - 25 * 3_600_000) }), true],
    [
      'a check time in the future',
      (now) => ({ 'aurvik-update-checked': String(now + 5 * 3_600_000), 'aurvik-update-checked-v': '' }),
      true,
    ],
    ['a check time that is no number', () => ({ 'aurvik-update-checked': '{"t":1}' }), true],
    [
      'a cached result from 3 hours ago',
      (now) => ({
        'aurvik-update-checked': String(now - 3 * 3_600_000),
        'aurvik-update-checked-v': JSON.stringify({ version: '1.9.0', date: 'd', sha256: 's' }),
      }),
      false,
    ],
    [
      'a stored empty result from 3 hours ago',
      (now) => ({ 'aurvik-update-checked': String(now - 3 * 3_600_000), 'aurvik-update-checked-v': '' }),
      false,
    ],
  ];
  for (const [what, seed, asks] of cases) {
    it(`with ${what}: ${asks ? 'update_check 8 s after the splash' : 'no check'}`, async () => {
      await withApp({ answers: { ...ENGINE_READY, update_check: INFO }, seed, clock: true }, async (page, rec) => {
        const left = await splashLeft(rec);
        // the page clock has stopped a moment after the notice mounted (with the
        // splash's leaving): move it to 200 ms short of 8 s after that, then past it
        const stopped = await page.evaluate(() => performance.timeOrigin + performance.now());
        const short = 8000 - (stopped - left.at) - 200;
        if (short > 0) {
          await page.clock.fastForward(short);
          await page.waitForTimeout(150);
          assert.equal(checks(rec), 0, 'asked before 8 s');
        }
        await page.clock.fastForward(1000);
        if (!asks) {
          await page.clock.fastForward(60_000);
          await page.waitForTimeout(300);
          assert.equal(checks(rec), 0);
          const cached = JSON.parse(
            (await page.evaluate(() => localStorage.getItem('aurvik-update-checked-v'))) || 'null',
          );
          if (cached) assert.equal(await page.textContent('.upd .upd-ver'), 'V1.9');
          else assert.equal(await page.locator('.upd').count(), 0);
          return;
        }
        const sent = await until('update_check', () => rec.commands().find((c) => c.cmd === 'update_check'));
        // the page's time of the check, read before anything else waits on the browser
        const checkedAt = await page.evaluate(() => Date.now());
        const gap = sent.at - left.at;
        assert.ok(gap >= 7950, `update_check ${gap} ms after the splash`);
        await page.waitForSelector('.upd');
        assert.equal(await page.textContent('.upd .upd-ver'), 'V1.9');
        const stored = await page.evaluate(() => [
          localStorage.getItem('aurvik-update-checked'),
          localStorage.getItem('aurvik-update-checked-v'),
        ]);
        assert.ok(Math.abs(Number(stored[0]) - checkedAt) < 5000, `stored ${stored[0]}, checked at ${checkedAt}`);
        assert.deepEqual(JSON.parse(stored[1]), INFO);
        assert.equal(checks(rec), 1);
      });
    });
  }

  it('closing snoozes that version for 72 hours only; a newer version shows at once; a snooze of another type is ignored', async () => {
    const seed = (now) => ({
      'aurvik-update-checked': String(now - 3 * 3_600_000),
      'aurvik-update-checked-v': JSON.stringify({ version: '1.9.0', date: '', sha256: '' }),
    });
    await withApp({ seed, clock: true }, async (page) => {
      await page.waitForSelector('.upd');
      await page.click('.upd-x');
      assert.equal(await page.locator('.upd').count(), 0);
      const [snooze, now] = await page.evaluate(() => [localStorage.getItem('aurvik-update-snooze'), Date.now()]);
      const [v, until72] = snooze.split('|');
      assert.equal(v, '1.9.0');
      assert.ok(Math.abs(Number(until72) - (now + 72 * 3_600_000)) < 5000);
      await page.clock.fastForward(60_000);
      assert.equal(await page.locator('.upd').count(), 0);
    });
    // the next start within the snooze: the cached 1.9.0 stays hidden
    const seedSnoozed = (now) => ({
      'aurvik-update-checked': String(now - 3_600_000),
      'aurvik-update-checked-v': JSON.stringify({ version: '1.9.0', date: '', sha256: '' }),
      'aurvik-update-snooze': `1.9.0|${now + 70 * 3_600_000}`,
    });
    await withApp({ seed: seedSnoozed, clock: true }, async (page, rec) => {
      await page.clock.fastForward(60_000);
      await page.waitForTimeout(200);
      assert.equal(await page.locator('.upd').count(), 0);
      assert.equal(rec.names().filter((n) => n === 'update_check').length, 0);
    });
    // the next version: a check answers 1.9.1 while 1.9.0 is snoozed
    const seed2 = (now) => ({ 'aurvik-update-snooze': `1.9.0|${now + 70 * 3_600_000}` });
    await withApp(
      {
        answers: { ...ENGINE_READY, update_check: { version: '1.9.1', date: '', sha256: '' } },
        seed: seed2,
        clock: true,
      },
      async (page) => {
        await page.clock.fastForward(9000);
        await page.waitForSelector('.upd');
        assert.equal(await page.textContent('.upd-ver'), 'V1.9');
      },
    );
    const seed3 = (now, snooze) => ({
      'aurvik-update-checked': String(now - 3_600_000),
      'aurvik-update-checked-v': '{"version":"1.9.0","date":"","sha256":""}',
      'aurvik-update-snooze': snooze,
    });
    for (const snooze of ['{"version":"1.9.0"}', '1.9.0', '1.9.0|soon', '42']) {
      await withApp({ seed: seed3, vars: snooze }, async (page) => {
        await page.waitForSelector('.upd');
      });
    }
  });
});
