// The promotion page's pictures (the build adds a content hash to each name).

import holoAfter from '../media/pl-holo-after.webp';
import holoBefore from '../media/pl-holo-before.webp';
import desert from '../media/pl-preset-desert.webp';
import summer from '../media/pl-preset-summer.webp';
import winter from '../media/pl-preset-winter.webp';
import mark from '../media/pelloran-mark.png';

export const PROMO_ASSETS = {
  'pl-holo-before': holoBefore,
  'pl-holo-after': holoAfter,
  'pl-preset-summer': summer,
  'pl-preset-winter': winter,
  'pl-preset-desert': desert,
  'pelloran-mark': mark,
} as const;

/** The maker's web site and its community chat invitation: build settings. */
export const MAKER_SITE_URL: string = __AURVIK_SITE_URL__;
export const MAKER_CHAT_URL: string = __AURVIK_CHAT_URL__;
