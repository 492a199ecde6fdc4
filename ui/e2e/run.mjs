// `npm run e2e`: builds the page when dist/ is missing, then runs the browser tests
// with node's own test runner (its closing summary is what CI reads).

import { spawnSync } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';

const ui = new URL('..', import.meta.url).pathname;
const here = new URL('.', import.meta.url).pathname;

if (!existsSync(join(ui, 'dist', 'index.html'))) {
  const b = spawnSync('npm', ['run', 'build'], { cwd: ui, stdio: 'inherit' });
  if (b.status !== 0) process.exit(b.status ?? 1);
}

const files = readdirSync(here)
  .filter((f) => f.endsWith('.test.mjs'))
  .sort()
  .map((f) => join(here, f));
// The files mostly wait on the browser, so they run side by side even on two cores.
// Every wait inside a case is bounded (harness WAIT_MS); the case's own bound only
// stops a hang, far above what a crowded machine takes.
const r = spawnSync(process.execPath, ['--test', '--test-concurrency=4', '--test-timeout=600000', ...files], {
  cwd: ui,
  stdio: 'inherit',
});
process.exit(r.status ?? 1);
