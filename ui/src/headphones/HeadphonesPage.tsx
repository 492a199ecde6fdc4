// The Headphones page: where the equalized sound goes, with the live sphere.

import { tr } from '../i18n/lang';
import { EffectBoundary } from '../shell/EffectBoundary';
import { SpectrumSphere, type SphereColor } from '../spectrum/SpectrumSphere';
import { useSpectrum } from '../spectrum/useSpectrum';

export interface HeadphonesPageProps {
  on: boolean;
  sphereColor: SphereColor;
}

export function HeadphonesPage({ on, sphereColor }: HeadphonesPageProps) {
  const levels = useSpectrum();
  return (
    <div className="page phones">
      <div className="head">
        <div className="head-text">
          <h1>{tr('Наушники', 'Headphones')}</h1>
          <p>{tr('Куда Aurvik отправляет улучшенный звук', 'Where Aurvik sends the improved sound')}</p>
        </div>
      </div>
      <div className="card hero-dev">
        <div className="hero-viz viz">
          <EffectBoundary>
            <SpectrumSphere levels={levels} on={on} color={sphereColor} />
          </EffectBoundary>
        </div>
        <div className="hero-dev-text" />
      </div>
    </div>
  );
}
