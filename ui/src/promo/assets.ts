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

const setting = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

/** The maker's web site (the root of its web host) and its community chat invitation: build settings. */
export const MAKER_SITE_URL = setting(import.meta.env.VITE_AURVIK_SITE_URL);
export const MAKER_CHAT_URL = setting(import.meta.env.VITE_AURVIK_CHAT_URL);
