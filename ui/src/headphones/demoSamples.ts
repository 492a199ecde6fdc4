// One short recording per built-in preset: the same headshot as heard through it.

import hsBass from '../media/hs-bass.mp3';
import hsHeads from '../media/hs-heads.mp3';

export const DEMO_SAMPLES: Readonly<Record<string, string>> = {
  bass: hsBass,
  heads: hsHeads,
};
