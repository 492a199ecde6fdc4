// The glyph of the built-in preset "heads": a skull in the current text colour.
// Drawn with the even-odd rule: the eye rings, nose and tooth gaps are holes.

const SKULL =
  'M128 18C68 18 26 60 26 118c0 34 15 58 38 72v22c0 11 9 20 20 20h88c11 0 20-9 20-20v-22' +
  'c23-14 38-38 38-72 0-58-42-100-102-100Z' +
  // eye rings: an outer hole with a solid pupil left in the middle
  'M88 94a28 28 0 1 0 0.01 0Zm0 16a12 12 0 1 1-0.01 0Z' +
  'M168 94a28 28 0 1 0 0.01 0Zm0 16a12 12 0 1 1-0.01 0Z' +
  // nose
  'M128 150l-13 24h26Z' +
  // gaps between the teeth
  'M101 196h8v28h-8ZM124 196h8v28h-8ZM147 196h8v28h-8Z';

export function HeadsIcon({ size = 24 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 256 256" fill="currentColor" aria-hidden="true">
      <path fillRule="evenodd" d={SKULL} />
    </svg>
  );
}
