// What every browser test needs: the built page served from 127.0.0.1 with the
// desktop program's security policy, Debian's chromium driven headless with a fresh
// context per case, and a recording stand-in for the shell's bridge.

import { createServer } from 'node:http';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { extname, join, normalize, sep } from 'node:path';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';

export const DIST = new URL('../dist/', import.meta.url).pathname;
export const SCREENSHOTS = new URL('./screenshots/', import.meta.url).pathname;
export const CHROMIUM = process.env.AURVIK_CHROMIUM || '/usr/bin/chromium';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.png': 'image/png',
  '.webm': 'video/webm',
  '.webp': 'image/webp',
  '.mp3': 'audio/mpeg',
  '.svg': 'image/svg+xml',
};

// The policy the desktop shell sends with the start page, with its own bridge
// sources replaced by the page's origin.
export const PAGE_POLICY = [
  "base-uri 'none'",
  "connect-src 'self'",
  "default-src 'self'",
  "font-src 'self' data:",
  "form-action 'none'",
  "frame-ancestors 'none'",
  "img-src 'self' data: blob:",
  "media-src 'self' data: blob:",
  "object-src 'none'",
  "script-src 'self' 'wasm-unsafe-eval'",
  "style-src 'self' 'unsafe-inline'",
  "worker-src 'self' blob:",
].join('; ');

/** Serves dist/ (or `root`) on an ephemeral port of 127.0.0.1; resolves with its address and a stop. */
export function serveDist(root = DIST) {
  const server = createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    let path = decodeURIComponent(url.pathname);
    if (path === '/') path = '/index.html';
    // the browser asks for an icon the desktop web view never does
    if (path === '/favicon.ico') {
      res.writeHead(204).end();
      return;
    }
    const file = normalize(join(root, path));
    if (!file.startsWith(root.endsWith(sep) ? root : root + sep)) {
      res.writeHead(403).end();
      return;
    }
    let body;
    try {
      if (!statSync(file).isFile()) throw new Error('not a file');
      body = readFileSync(file);
    } catch {
      res.writeHead(404).end();
      return;
    }
    const headers = { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream', 'cache-control': 'no-store' };
    if (extname(file) === '.html') headers['content-security-policy'] = PAGE_POLICY;
    res.writeHead(200, headers).end(body);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({
        url: `http://127.0.0.1:${port}/`,
        close: () => new Promise((r) => server.close(() => r())),
      });
    });
  });
}

export const CHROMIUM_FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

/**
 * The features playwright-core 1.66 turns off in every chromium it starts, in its own
 * order: chromium takes the last --disable-features only, so the harness passes this
 * list again with its own additions and drops playwright's copy (`launchBrowser`
 * refuses to go on when playwright's copy no longer matches).
 */
const PLAYWRIGHT_DISABLED_FEATURES = [
  'AvoidUnnecessaryBeforeUnloadCheckSync',
  'DestroyProfileOnBrowserClose',
  'HttpsUpgrades',
  'HttpsFirstBalancedModeAutoEnable',
  'LensOverlay',
  'MediaRouter',
  'PaintHolding',
  'SuppressFullscreenFromUnfocusedView',
  'ThirdPartyStoragePartitioning',
  'AvoidCorsURLLoaderRestartOnRedirect',
  'TcpPortRandomizationWin',
  'OptimizationHints',
  'NetworkTimeServiceQuerying',
  'AimEnabled',
  'PreconnectToSearch',
  'msForceBrowserSignIn',
  'msEdgeUpdateLaunchServicesPreferredVersion',
];

/**
 * Browser parts no test looks at. Every page is a window of headless chromium, and
 * each window built its omnibox popup, a WebUI page in a renderer of its own (about 2
 * CPU seconds per case, more than the app's own start); the spare renderer chromium
 * starts ahead of the next navigation is never the one a fresh context uses.
 */
const UNUSED_FEATURES = [
  'WebUIOmniboxPopup',
  'WebUIOmniboxAimPopup',
  'WebUIOmniboxFullPopup',
  'PreloadTopChromeWebUI',
  'SpareRendererForSitePerProcess',
];

/** WebGL through SwiftShader, for the pages' WebGL visuals on a machine without a GPU. */
export const WEBGL_FLAGS = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader'];

/**
 * How long any one wait of a test may take before it fails: a machine shared with
 * other builds can hold a page up for many seconds, and a wait that fails there says
 * nothing about the page. Only a page that never gets there should fail.
 */
export const WAIT_MS = 120_000;

/** Pages whose clock was installed for the splash to be skipped (see `fastSplash`). */
const fastPages = new WeakSet();
/** Pages whose clock only the test moves (see `stopClock`). */
const stoppedPages = new WeakSet();

function watched(context, page) {
  context.setDefaultTimeout(WAIT_MS);
  context.setDefaultNavigationTimeout(WAIT_MS);
  const errors = [];
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(m.text());
  });
  page.on('pageerror', (e) => errors.push(String(e)));
  return errors;
}

/**
 * One browser for a whole test file (`args` added to its flags), and a fresh context
 * (own storage, own clock) per case: far cheaper than a browser per case on a loaded
 * machine. A page is `width` x `height` CSS pixels at a device scale of `scale` (the
 * desktop program zooms the page out in a window smaller than 1100 x 680: a scale below
 * 1 lays the page out the same way). Console errors and page errors are collected.
 *
 * Only with `webgl` does the page get WebGL (through SwiftShader). Without a GPU,
 * chromium's software WebGL compiles the background's shaders in one 2-3 s task on
 * every page load and then draws it in 50-100 ms tasks several times a second: every
 * case waited on that, and a crowded machine made it worse. Without WebGL the page
 * shows its still background, as it must; the WebGL visuals have cases of their own.
 *
 * A page asks for reduced motion unless `motion` (the browser's, or the page's own)
 * says otherwise. Headless chromium composites in software, and the pages' endless
 * CSS animations (glows, rings, spinners, the running outline) had it drawing 60
 * frames a second for every open page, most of the suite's CPU, for cases that never
 * look at motion. Reduced motion is a setting real users have, and the interface
 * settles into the same layout under it; the cases about animation, or about what
 * the default user sees, ask for motion.
 */
export async function launchBrowser({ args = [], webgl = false, motion = false } = {}) {
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    chromiumSandbox: false,
    ignoreDefaultArgs: [`--disable-features=${PLAYWRIGHT_DISABLED_FEATURES.join(',')}`],
    args: [
      ...CHROMIUM_FLAGS,
      ...(webgl ? WEBGL_FLAGS : ['--disable-webgl']),
      `--disable-features=${[...PLAYWRIGHT_DISABLED_FEATURES, ...UNUSED_FEATURES].join(',')}`,
      ...args,
    ],
    timeout: WAIT_MS,
  });
  const switches = browserSwitches();
  if (switches && switches.filter((a) => a.startsWith('--disable-features=')).length !== 1) {
    await browser.close();
    throw new Error('playwright-core turns off other chromium features now: update PLAYWRIGHT_DISABLED_FEATURES');
  }
  return {
    async newPage({ width = 1100, height = 680, locale = 'ru-RU', scale = 1, motion: pageMotion = motion } = {}) {
      const context = await browser.newContext({
        viewport: { width, height },
        deviceScaleFactor: scale,
        locale,
        reducedMotion: pageMotion ? 'no-preference' : 'reduce',
      });
      const page = await context.newPage();
      const errors = watched(context, page);
      return { context, page, errors, close: () => context.close() };
    },
    close: () => browser.close(),
  };
}

/** The command line of the chromium this process started last (null where /proc cannot tell). */
function browserSwitches() {
  let newest = null;
  try {
    for (const pid of readdirSync('/proc')) {
      if (!/^\d+$/.test(pid)) continue;
      let stat;
      try {
        stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      } catch {
        continue;
      }
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(fields[1]) !== process.pid || !/\(chrom/.test(stat)) continue;
      const start = Number(fields[19]);
      if (!newest || start > newest.start) newest = { start, pid };
    }
    return newest && readFileSync(`/proc/${newest.pid}/cmdline`, 'utf8').split('\0');
  } catch {
    return null;
  }
}

/**
 * One browser with one page, for the scripts that drive a single page: with motion,
 * as a user sees it, unless `motion` is false.
 */
export async function openBrowser({ args, webgl, motion = true, ...size } = {}) {
  const browser = await launchBrowser({ args, webgl, motion });
  const b = await browser.newPage(size);
  return {
    ...b,
    close: async () => {
      await b.close();
      await browser.close();
    },
  };
}

/** The backend's answer for a machine with the engine set up on one playback device. */
export const ENGINE_READY = { sound_status: { installed: true, devices: ['Speakers (USB Audio)'] } };

/** The stored equalizer state right after a pick of Sharp: on, its curve and preamp. */
export const SHARP_ON = {
  on: true,
  preset: 'heads',
  gains: [-3, -3, -3, -3, -3, -3, -1, 1, 6.5, 14.5],
  preamp: 10.1,
  volume: 0,
  balance: 0,
  strict: false,
  space: 0,
};

/**
 * What a test file's cases share: the built page served and one browser (`args` added
 * to its flags, `webgl` and `motion` as in `launchBrowser`), started before the first
 * case and stopped after the last. Read `file.server` and `file.browser` (or use
 * `file.withApp`) inside the cases.
 */
export function browserPerFile({ args = [], webgl = false, motion = false } = {}) {
  const file = {
    /** The app in the stand-in shell with the engine set up, in a fresh context of the file's browser. */
    withApp: ({ answers = ENGINE_READY, ...opts } = {}, body) =>
      withAppIn(file.browser, file.server.url, { answers, ...opts }, body),
  };
  before(async () => {
    file.server = await serveDist();
    file.browser = await launchBrowser({ args, webgl, motion });
  });
  after(async () => {
    await file.browser?.close();
    await file.server?.close();
  });
  return file;
}

/**
 * Lets `splashGone` skip the start-up splash on the page clock instead of waiting its
 * seconds out. The clock is installed (before the page loads) and then runs on in
 * step with real time, so only a case that reads no time across the splash may ask.
 */
export async function fastSplash(page) {
  await page.clock.install();
  fastPages.add(page);
}

/** Past both of the splash's timers (leave, then gone), however they were last set. */
const SPLASH_STEP_MS = 3300;
/** Past the first-run guide's leaving (220 ms). */
const GUIDE_STEP_MS = 300;

/**
 * Waits until the start-up splash has gone (it covers the whole window until then).
 * A fresh profile then shows the first-run guide over everything: it is skipped
 * unless the test is about it.
 */
export async function splashGone(page, { keepGuide = false } = {}) {
  await page.waitForSelector('.app');
  if (fastPages.has(page)) {
    // Its timers are set once the splash has mounted and set again when the mark
    // starts to play, so the clock jumps past them until the splash has gone.
    const boot = page.locator('.boot');
    const end = Date.now() + WAIT_MS;
    while ((await boot.count()) > 0) {
      if (Date.now() > end) throw new Error('the splash never left');
      await page.clock.fastForward(SPLASH_STEP_MS);
      await boot.waitFor({ state: 'detached', timeout: 2000 }).catch(() => {});
    }
  }
  await page.waitForSelector('.boot', { state: 'detached' });
  if (keepGuide) return;
  const skip = page.locator('.onb-skip');
  if ((await skip.count()) > 0) {
    await skip.click();
    if (stoppedPages.has(page)) {
      // on a stopped clock the guide leaves only as the clock is moved on
      const back = page.locator('.onb-back');
      const end = Date.now() + WAIT_MS;
      while ((await back.count()) > 0) {
        if (Date.now() > end) throw new Error('the first-run guide never left');
        await page.clock.fastForward(GUIDE_STEP_MS);
        await back.waitFor({ state: 'detached', timeout: 2000 }).catch(() => {});
      }
    }
    await page.waitForSelector('.onb-back', { state: 'detached' });
  }
}

/**
 * Installs a stand-in for the shell's bridge before any page script runs. Every
 * command and every listen goes to `log` in order, with the page's clock; replies
 * come from `answers` (a value, {reject: text}, {delayMs, value | rejectAfter} or
 * {hold: true, value | rejectAfter} until `release`), by command name.
 */
export async function installRecordingBridge(page, { answers = {}, shown = true } = {}) {
  const log = [];
  await page.exposeFunction('__aurvikRecord', (entry) => {
    log.push(entry);
  });
  await page.addInitScript(
    ({ answers, shown }) => {
      const listeners = new Map();
      let next = 1;
      const now = () => performance.timeOrigin + performance.now();
      const record = (entry) => window.__aurvikRecord({ ...entry, at: now() });
      record({ kind: 'document' });
      window.__AURVIK__ = {
        invoke(cmd, args) {
          record({ kind: 'invoke', cmd, args: JSON.parse(JSON.stringify(args ?? {})) });
          const a = Object.prototype.hasOwnProperty.call(answers, cmd) ? answers[cmd] : null;
          if (a && typeof a === 'object' && 'reject' in a) return Promise.reject(a.reject);
          // Held until the test releases it, so the page's waiting state is seen
          // however slowly the machine runs.
          if (a && typeof a === 'object' && a.hold)
            return new Promise((resolve, reject) => {
              const held = (window.__aurvikHeld ??= {});
              (held[cmd] ??= []).push(() => ('rejectAfter' in a ? reject(a.rejectAfter) : resolve(a.value ?? null)));
            });
          if (a && typeof a === 'object' && 'delayMs' in a)
            return new Promise((resolve, reject) =>
              setTimeout(() => ('rejectAfter' in a ? reject(a.rejectAfter) : resolve(a.value ?? null)), a.delayMs),
            );
          return Promise.resolve(a);
        },
        listen(event, cb) {
          const id = next++;
          listeners.set(id, { event, cb });
          record({ kind: 'listen', event });
          return id;
        },
        unlisten(id) {
          listeners.delete(id);
        },
        window: {
          minimize: () => record({ kind: 'window', cmd: 'minimize' }),
          close: () => record({ kind: 'window', cmd: 'close' }),
          isVisible: () => Promise.resolve(shown),
          isMinimized: () => Promise.resolve(false),
        },
        version: () => Promise.resolve('1.8.0'),
        openUrl: (url) => {
          record({ kind: 'open', url });
          return Promise.resolve();
        },
      };
      window.__aurvikAnswer = (cmd, a) => {
        answers[cmd] = a;
      };
      window.__aurvikEmit = (event, payload) => {
        for (const { event: e, cb } of listeners.values()) if (e === event) cb(payload);
      };
    },
    { answers, shown },
  );
  return {
    log,
    commands: () => log.filter((e) => e.kind === 'invoke'),
    names: () => log.filter((e) => e.kind === 'invoke').map((e) => e.cmd),
    /** How many documents have loaded (a reload adds one). */
    documents: () => log.filter((e) => e.kind === 'document').length,
    emit: (event, payload) => page.evaluate(([e, p]) => window.__aurvikEmit(e, p), [event, payload]),
    /** Changes what a command answers from now on (same forms as `answers`). */
    answer: (cmd, a) => page.evaluate(([c, v]) => window.__aurvikAnswer(c, v), [cmd, a]),
    /** Answers every held call of the command (see `hold` in the answers). */
    release: (cmd) =>
      page.evaluate((c) => {
        for (const answer of window.__aurvikHeld?.[c]?.splice(0) ?? []) answer();
      }, cmd),
    /** Resolves once the page listens to the event. */
    listening: async (event, timeout = WAIT_MS) => {
      const end = Date.now() + timeout;
      while (!log.some((e) => e.kind === 'listen' && e.event === event)) {
        if (Date.now() > end) throw new Error(`page never listened to ${event}`);
        await new Promise((r) => setTimeout(r, 20));
      }
    },
  };
}

/** Polls a condition of the recorded log (or anything) until it holds. */
export async function until(what, check, timeout = WAIT_MS) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

/** Stops the installed page clock a little ahead of now (a loaded machine may need the margin). */
export async function stopClock(page) {
  for (let margin = 50; ; margin *= 4) {
    try {
      await page.clock.pauseAt((await page.evaluate(() => Date.now())) + margin);
      stoppedPages.add(page);
      return;
    } catch (e) {
      if (margin > 20_000 || !/past/.test(String(e))) throw e;
    }
  }
}

/**
 * Loads the app in a page with the recording bridge. `seed(now, vars)` gives the
 * local-storage entries written before the page's script first runs (now: the page
 * clock then; vars: given values, since the function travels as text). The splash is
 * skipped on the page clock (see `fastSplash`). With `clock` that clock is stopped
 * once the page has mounted, before the splash leaves: from then on only the test
 * moves it (fastForward), so every timing is the page's own, also between the things
 * the page starts as the splash leaves (a machine's load cannot put real time
 * between them).
 */
export async function startApp(page, url, { answers = {}, seed = null, vars = null, clock = false, lang = 'ru' } = {}) {
  await fastSplash(page);
  const rec = await installRecordingBridge(page, { answers });
  await page.addInitScript(
    ([lang, seedSrc, vars]) => {
      if (sessionStorage.getItem('aurvik-test-seeded')) return;
      sessionStorage.setItem('aurvik-test-seeded', '1');
      localStorage.setItem('aurvik-lang', lang);
      if (seedSrc) {
        const entries = new Function('now', 'vars', `return (${seedSrc})(now, vars)`)(Date.now(), vars);
        for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
      }
    },
    [lang, seed ? seed.toString() : null, vars],
  );
  await page.goto(url);
  if (clock) {
    await page.waitForSelector('.app');
    await stopClock(page);
  }
  await splashGone(page);
  return rec;
}

/**
 * One case: a fresh context of the shared browser with the app started in it (see
 * `startApp`; `size` is the viewport, `motion` as in `launchBrowser`), the body run,
 * and no console or page error allowed on the way.
 */
export async function withAppIn(browser, url, { size, motion, ...opts } = {}, body) {
  const b = await browser.newPage({ ...size, motion });
  try {
    const rec = await startApp(b.page, url, opts);
    await body(b.page, rec, b);
    if (b.errors.length) throw new Error(`page errors: ${b.errors.join(' | ')}`);
  } finally {
    await b.close();
  }
}

/**
 * Measures, from the page's own clock, how late its timers run: a 50 ms timer that
 * keeps re-arming itself records every firing. `lateness(from, to)` is the longest
 * extra wait any probe had between two page times, so a check on a timer's delay can
 * allow for a main thread the machine's load held up, and for nothing else.
 */
export async function installLatenessProbe(page) {
  await page.addInitScript(() => {
    const now = () => performance.timeOrigin + performance.now();
    const fired = (window.__aurvikLate = []);
    let due = now() + 50;
    const tick = () => {
      const t = now();
      fired.push([t, Math.max(0, t - due)]);
      due = t + 50;
      setTimeout(tick, 50);
    };
    setTimeout(tick, 50);
  });
  return {
    async lateness(from, to) {
      const fired = await page.evaluate(() => window.__aurvikLate);
      // a probe that fired after `to` but was due before it was held up inside the span too
      return fired
        .filter(([t, late]) => t >= from && t - late <= to + 50)
        .reduce((m, [, late]) => Math.max(m, late), 0);
    },
  };
}
