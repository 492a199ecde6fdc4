// Makes the interface's media into src/media/ from the shapes in scripts/media/:
//   logo.png          144 x 144, the product mark (inside the page script)
//   aurvik-anim.webm  144 x 144, 5.5 s at 30 frames/s, VP9 with alpha: the mark's hover loop
//   boot-mark.webm    280 x 280, 2.2 s at 30 frames/s, VP9 with alpha: the start-up mark
//   wordmark.png      632 x 97, grey with alpha: the maker's wordmark
//   rust-mark.png     384 x 383, a mask for the "For Rust" tab
// PNGs are written by our own encoder; the WebM files by ffmpeg (Debian's package) from
// raw frames that this script computes. Run with `npm run media`; the outputs are
// committed, so building the page never needs ffmpeg.

import { spawnSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { bootAlpha, loopHeights, MARK, markAlpha, nutAlpha, wordAlpha, wordSegments } from './media/artwork.mjs';
import { encodePng, renderMask } from './media/raster.mjs';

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
      '-hide_banner', '-loglevel', 'error', '-y',
      '-f', 'rawvideo', '-pix_fmt', 'rgba', '-s', `${size}x${size}`, '-r', String(fps), '-i', '-',
      '-c:v', 'libvpx-vp9', '-pix_fmt', 'yuva420p', '-b:v', '0', '-crf', String(crf),
      '-deadline', 'good', '-cpu-used', '1', '-row-mt', '1', '-auto-alt-ref', '0',
      '-metadata', 'title=', '-map_metadata', '-1', '-fflags', '+bitexact', '-flags:v', '+bitexact',
      target,
    ],
    { input: raw, stdio: ['pipe', 'inherit', 'inherit'], maxBuffer: 1 << 30 },
  );
  if (r.status !== 0) throw new Error(`ffmpeg failed for ${name}${r.error ? `: ${r.error.message}` : ''}`);
  const bytes = spawnSync('stat', ['-c', '%s', target], { encoding: 'utf8' }).stdout.trim();
  console.log(`${name}: ${bytes} bytes, ${frames} frames`);
}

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

writeWebm('aurvik-anim.webm', 144, 5.5, (x, y, t) => markAlpha(x, y, 144, loopHeights(t, 5.5), { glow: 0 }), 38);
writeWebm('boot-mark.webm', 280, 2.2, (x, y, t) => bootAlpha(x, y, 280, t), 42);
