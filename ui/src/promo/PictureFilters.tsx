// The hidden SVG that holds one colour filter per picture preset.

import { colorMatrixValues, filterId, gammaTransfer, pictureColorMatrix, PICTURE_PRESETS } from './pictureFilters';

export function PictureFilters() {
  return (
    <svg width="0" height="0" style={{ position: 'absolute' }} aria-hidden="true" focusable="false">
      {PICTURE_PRESETS.map((p) => {
        const t = gammaTransfer(p);
        const fn = { type: 'gamma', amplitude: t.amplitude, exponent: t.exponent, offset: 0 } as const;
        return (
          <filter
            key={p.id}
            id={filterId(p.id)}
            colorInterpolationFilters="sRGB"
            x="0"
            y="0"
            width="100%"
            height="100%"
          >
            <feComponentTransfer>
              <feFuncR {...fn} />
              <feFuncG {...fn} />
              <feFuncB {...fn} />
            </feComponentTransfer>
            <feColorMatrix type="matrix" values={colorMatrixValues(pictureColorMatrix(p))} />
          </filter>
        );
      })}
    </svg>
  );
}
