// Checks the built page after `vite build`: the start page's shape, relative asset
// paths, the shipped fonts, and that no built file names a remote address.

import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { loadEnv } from 'vite';
import { openedLinks, remoteAddresses } from './dist-rules.mjs';

const dist = new URL('../dist/', import.meta.url).pathname;
const problems = [];

function files(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? files(join(dir, e.name)) : [join(dir, e.name)],
  );
}

// the addresses the build was given to open with the system, as vite read them
const opened = openedLinks(loadEnv('production', new URL('..', import.meta.url).pathname, 'VITE_'));
const all = files(dist);
for (const f of all) {
  if (!/\.(html|js|css|json|svg|txt|map)$/i.test(f)) continue;
  for (const a of remoteAddresses(readFileSync(f, 'utf8'), opened)) problems.push(`${f}: remote address ${a}`);
}

const html = readFileSync(join(dist, 'index.html'), 'utf8');
if (!/<html lang="ru">/.test(html)) problems.push('index.html: language attribute is not "ru"');
if (!/<title>Aurvik<\/title>/.test(html)) problems.push('index.html: title is not "Aurvik"');
if (!/<div id="root"><\/div>/.test(html)) problems.push('index.html: no #root element');
if (/(src|href)="\//.test(html)) problems.push('index.html: absolute asset path');
// the security policy allows only the page's own scripts
if (/<script(?![^>]*\bsrc=)[^>]*>/.test(html)) problems.push('index.html: inline script');

const assets = readdirSync(join(dist, 'assets'));
const count = (re) => assets.filter((a) => re.test(a)).length;
const expect = (what, n, re) => {
  const got = count(re);
  if (got !== n) problems.push(`fonts: ${what}: ${got} files, expected ${n}`);
};
expect('Inter Variable woff2', 7, /^inter-[a-z-]+-wght-normal-.*\.woff2$/);
expect('Unbounded 600/700 woff2', 8, /^unbounded-(latin|latin-ext|cyrillic|vietnamese)-(600|700)-normal-.*\.woff2$/);
expect('Unbounded 600/700 woff', 8, /^unbounded-(latin|latin-ext|cyrillic|vietnamese)-(600|700)-normal-.*\.woff$/);
const css = assets.filter((a) => a.endsWith('.css')).map((a) => readFileSync(join(dist, 'assets', a), 'utf8'));
if (!css.some((c) => /font-family:\s*Unbounded[^}]*url\(data:font\/woff2/.test(c)))
  problems.push('fonts: the cyrillic-ext subset of Unbounded is not inside the style sheet');

if (problems.length) {
  console.error(problems.join('\n'));
  process.exit(1);
}
console.log(`dist check: ${all.length} files, no remote address`);
