// The README's picture: the equalizer page of the built interface in chromium, at the
// window's default size, with the sound on. Run after
// the interface build: `node scripts/readme-shot.mjs` writes docs/equalizer.png at
// the top of the repository.

import { mkdirSync } from 'node:fs';
import { openBrowser, serveDist, splashGone } from '../e2e/harness.mjs';

const out = new URL('../../docs/', import.meta.url).pathname;
mkdirSync(out, { recursive: true });

const server = await serveDist();
const b = await openBrowser({ width: 1100, height: 680, locale: 'en-US', webgl: true });
try {
  await b.page.addInitScript(() => {
    if (localStorage.getItem('aurvik-onboarded') === null) localStorage.setItem('aurvik-onboarded', '1');
  });
  await b.page.goto(server.url);
  await splashGone(b.page);
  await b.page.click('.rail-power');
  await b.page.waitForSelector('.rail-power.is-on');
  // away from the power switch, so its tooltip is not in the picture
  await b.page.mouse.move(1095, 675);
  // let the background settle into the curve's look
  await b.page.waitForTimeout(2500);
  await b.page.screenshot({ path: `${out}equalizer.png` });
  console.log(`${out}equalizer.png`);
} finally {
  await b.close();
  await server.close();
}
