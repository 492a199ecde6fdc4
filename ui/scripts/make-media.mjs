// Makes the interface's media into src/media/ from the shapes in scripts/media/:
//   logo.png          144 x 144, the product mark (inside the page script)
//   aurvik-anim.webm  144 x 144, 5.5 s at 30 frames/s, VP9 with alpha: the mark's hover loop
//   boot-mark.webm    280 x 280, 2.2 s at 30 frames/s, VP9 with alpha: the start-up mark
//   wordmark.png      632 x 97, grey with alpha: the maker's wordmark
//   rust-mark.png     384 x 383, a mask for the "For Rust" tab
//   hs-bass.mp3, hs-heads.mp3   1.78 s and 1.44 s, 44.1 kHz stereo, 128 kbit/s: one headshot
//                     through each built-in preset (the guide's demo samples)
//   pl-preset-summer.webp 800 x 431, pl-preset-winter.webp 800 x 450, pl-preset-desert.webp
//                     800 x 400, pl-holo-before.webp and pl-holo-after.webp 1000 x 528,
//                     pelloran-mark.png 577 x 556: the promotion page's pictures
// PNGs are written by our own encoder; the WebM files by ffmpeg, the MP3s by lame and
// the WebPs by cwebp (Debian's packages ffmpeg, lame and webp) from frames, samples and
// pictures that this script computes. Run with `npm run media` (all) or name groups:
// `npm run media -- marks videos samples promo`. The outputs are committed, so building
// the page never needs these tools.

import { spawnSync } from 'node:child_process';
import { mkdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { bootAlpha, loopHeights, MARK, markAlpha, nutAlpha, wordAlpha, wordSegments } from './media/artwork.mjs';
import { encodePng, renderMask } from './media/raster.mjs';
import { dryShot, equalize, stereoWav } from './media/headshot.mjs';
import { holoAt, landscapeAt, makerMarkAlpha, renderPpm } from './media/pictures.mjs';

const groups = new Set(process.argv.slice(2));
const wanted = (g) => groups.size === 0 || groups.has(g);

function run(tool, args, input) {
  const r = spawnSync(tool, args, { input, stdio: ['pipe', 'inherit', 'inherit'], maxBuffer: 1 << 30 });
  if (r.status !== 0) throw new Error(`${tool} failed${r.error ? `: ${r.error.message}` : ''}`);
}

const out = new URL('../src/media/', import.meta.url).pathname;
mkdirSync(out, { recursive: true });

function writePng(name, width, height, alphaAt, opts) {
  const channels = opts?.channels ?? 4;
  const png = encodePng(width, height, channels, renderMask(width, height, alphaAt, opts));
  writeFileSync(join(out, name), png);
  console.log(`${name}: ${png.length} bytes`);
}

function writeWebm(name, size, seconds, frameAlpha, crf) {
  const fps = 30;
  const frames = Math.round(seconds * fps);
  const raw = Buffer.alloc(size * size * 4 * frames);
  for (let f = 0; f < frames; f++) {
    const t = f / fps;
    const px = renderMask(size, size, (x, y) => frameAlpha(x, y, t), { samples: 2 });
    raw.set(px, f * size * size * 4);
  }
  const target = join(out, name);
  const r = spawnSync(
    'ffmpeg',
    [
      '-hide_banner',
      '-loglevel',
      'error',
      '-y',
      '-f',
      'rawvideo',
      '-pix_fmt',
      'rgba',
      '-s',
      `${size}x${size}`,
      '-r',
      String(fps),
      '-i',
      '-',
      '-c:v',
      'libvpx-vp9',
      '-pix_fmt',
      'yuva420p',
      '-b:v',
      '0',
      '-crf',
      String(crf),
      '-deadline',
      'good',
      '-cpu-used',
      '1',
      '-row-mt',
      '1',
      '-auto-alt-ref',
      '0',
      '-metadata',
      'title=',
      '-map_metadata',
      '-1',
      '-fflags',
      '+bitexact',
      '-flags:v',
      '+bitexact',
      target,
    ],
    { input: raw, stdio: ['pipe', 'inherit', 'inherit'], maxBuffer: 1 << 30 },
  );
  if (r.status !== 0) throw new Error(`ffmpeg failed for ${name}${r.error ? `: ${r.error.message}` : ''}`);
  const bytes = spawnSync('stat', ['-c', '%s', target], { encoding: 'utf8' }).stdout.trim();
  console.log(`${name}: ${bytes} bytes, ${frames} frames`);
}

if (wanted('marks')) {
  writePng('logo.png', 144, 144, (x, y) => markAlpha(x, y, 144, MARK.heights), { samples: 4 });

  const word = (() => {
    const capHeight = 61;
    const stroke = 11;
    const probe = wordSegments('PELLORAN', { capHeight, stroke, tracking: 24, left: 0, top: 0 });
    const left = (632 - probe.width) / 2;
    return wordSegments('PELLORAN', { capHeight, stroke, tracking: 24, left, top: (97 - capHeight) / 2 });
  })();
  writePng('wordmark.png', 632, 97, wordAlpha(word.segs, 11), { channels: 2, grey: 235, samples: 4 });

  writePng('rust-mark.png', 384, 383, nutAlpha(384, 383), { samples: 4 });
}

if (wanted('videos')) {
  writeWebm('aurvik-anim.webm', 144, 5.5, (x, y, t) => markAlpha(x, y, 144, loopHeights(t, 5.5), { glow: 0 }), 38);
  writeWebm('boot-mark.webm', 280, 2.2, (x, y, t) => bootAlpha(x, y, 280, t), 42);
}

// The built-in presets' curves and preamps, as the equalizer model defines them.
const DEMO_PRESETS = [
  { file: 'hs-bass.mp3', seconds: 1.78, gains: [5, 10.5, 6.5, 0, -4, -2, -1, 1, 3, 4.5], preamp: -6 },
  { file: 'hs-heads.mp3', seconds: 1.44, gains: [-3, -3, -3, -3, -3, -3, -1, 1, 6.5, 14.5], preamp: 10.1 },
];
if (wanted('samples')) {
  for (const p of DEMO_PRESETS) {
    const [l, r] = dryShot(p.seconds, 7);
    const wav = stereoWav([equalize(l, p.gains, p.preamp), equalize(r, p.gains, p.preamp)]);
    const target = join(out, p.file);
    run('lame', ['--silent', '-b', '128', '--cbr', '-m', 'j', '--noreplaygain', '-', target], wav);
    console.log(`${p.file}: ${statSync(target).size} bytes`);
  }
}

if (wanted('promo')) {
  const pictures = [
    ['pl-preset-summer.webp', 800, 431, landscapeAt('summer', 800, 431)],
    ['pl-preset-winter.webp', 800, 450, landscapeAt('winter', 800, 450)],
    ['pl-preset-desert.webp', 800, 400, landscapeAt('desert', 800, 400)],
    ['pl-holo-before.webp', 1000, 528, holoAt(1000, 528, false)],
    ['pl-holo-after.webp', 1000, 528, holoAt(1000, 528, true)],
  ];
  for (const [name, w, h, at] of pictures) {
    const target = join(out, name);
    const src = join(tmpdir(), `aurvik-${name}.ppm`);
    writeFileSync(src, renderPpm(w, h, at));
    run('cwebp', ['-quiet', '-q', '82', '-metadata', 'none', src, '-o', target]);
    rmSync(src, { force: true });
    console.log(`${name}: ${statSync(target).size} bytes`);
  }
  writePng('pelloran-mark.png', 577, 556, makerMarkAlpha(577, 556), { samples: 3 });
}
