// The interface's own artwork, made by scripts/make-media.mjs. The still logo, the
// start-up mark and the wordmark travel inside the script as data addresses so the
// splash can draw them before any page file is fetched; the logo's hover animation
// is a page file of its own.

import logoImage from './logo.png?inline';
import bootVideo from './boot-mark.webm?inline';
import wordmarkImage from './wordmark.png?inline';
import logoAnimation from './aurvik-anim.webm';

/** The product mark, 144 x 144. */
export const LOGO_IMAGE: string = logoImage;
/** The splash's animated mark, 280 x 280, 2.2 s. */
export const BOOT_VIDEO: string = bootVideo;
/** The maker's wordmark, 632 x 97. */
export const WORDMARK_IMAGE: string = wordmarkImage;
/** `aurvik-anim`: the logo's 5.5 s loop, played while the pointer is over it. */
export const LOGO_ANIMATION: string = logoAnimation;
