// The promotion page for the maker's other program for Rust: a live before/after of
// its picture presets and its holo sight, and the list of what it does.

import { Circle, Crosshair, ExternalLink, Eye, Pointer, ZoomIn } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { tr } from '../i18n/lang';
import { ChatServiceGlyph, Segmented } from '../primitives';
import { MAKER_CHAT_URL, MAKER_SITE_URL, PROMO_ASSETS } from './assets';
import { CompareSlider } from './CompareSlider';
import { filterId, PICTURE_PRESETS, type PicturePreset } from './pictureFilters';
import { PictureFilters } from './PictureFilters';

/** The holo-sight feature's own short name. */
export const HOLO_NAME = 'Holo+';

export interface PromoFeature {
  name: string;
  description: string;
  icon: ReactNode;
}

export function promoFeatures(): PromoFeature[] {
  return [
    {
      name: tr('Изображение', 'Picture'),
      description: tr(
        'Цвет, свет и чёткость под Rust. Тени светлее, враг заметнее.',
        'Colour, light and sharpness for Rust. Brighter shadows, enemies stand out.',
      ),
      icon: <Eye size={15} />,
    },
    {
      name: tr('Прицелы', 'Crosshairs'),
      description: tr(
        'Свой прицел поверх игры, десятки форм и цветов.',
        'Your own crosshair over the game, dozens of shapes and colours.',
      ),
      icon: <Crosshair size={15} />,
    },
    {
      name: tr('Холик', 'Holo'),
      description: `${HOLO_NAME}: ${tr('голографический прицел, который видно на любом фоне.', 'a holo sight you can see on any background.')}`,
      icon: <Circle size={15} />,
    },
    {
      name: tr('Зум', 'Zoom'),
      description: tr(
        'Увеличение по клавише, мгновенно, кругом или на весь экран.',
        'Zoom on a key, instant, as a circle or full screen.',
      ),
      icon: <ZoomIn size={15} />,
    },
  ];
}

type Mode = 'pic' | 'holo';
const shot = (p: PicturePreset) => PROMO_ASSETS[`pl-preset-${p.id}`];
const title = (id: string) => id.charAt(0).toUpperCase() + id.slice(1);

export function PromoPage({ open }: { open(url: string): void }) {
  const [mode, setMode] = useState<Mode>('pic');
  const [presetId, setPresetId] = useState<PicturePreset['id']>('summer');
  const preset = PICTURE_PRESETS.find((p) => p.id === presetId) ?? PICTURE_PRESETS[0]!;

  return (
    <div className="page promo">
      <PictureFilters />
      <div className="head">
        <div className="head-text">
          <h1>Orvessa</h1>
          <p>
            {tr(
              'Наш главный проект для Rust. Aurvik бесплатный и останется бесплатным',
              'Our main project for Rust. Aurvik is free and will stay free',
            )}
          </p>
        </div>
      </div>
      <div className="pl-grid">
        <div className="card pl-stage">
          <div className="pl-stage__top">
            <Segmented<Mode>
              className="seg-shelf"
              label={tr('Что сравнить', 'What to compare')}
              value={mode}
              onChange={setMode}
              items={[
                { v: 'pic', label: tr('Картинка', 'Picture'), icon: <Eye size={15} /> },
                { v: 'holo', label: tr('Холик', 'Holo'), icon: <Circle size={15} /> },
              ]}
            />
            {mode === 'pic' ? (
              <div className="pl-chips" role="radiogroup" aria-label={tr('Пресет', 'Preset')}>
                {PICTURE_PRESETS.map((p) => (
                  <button
                    key={p.id}
                    type="button"
                    role="radio"
                    aria-checked={p.id === presetId}
                    data-id={p.id}
                    className={`pl-chip${p.id === presetId ? ' is-on' : ''}`}
                    onClick={() => setPresetId(p.id)}
                  >
                    <img src={shot(p)} alt="" draggable={false} />
                    {title(p.id)}
                  </button>
                ))}
              </div>
            ) : (
              <span className="pl-stage__hint">
                {tr('Прицел крупно: обычный и', 'The sight up close: stock and')} {HOLO_NAME}
              </span>
            )}
          </div>
          <div key={mode === 'pic' ? `pic:${presetId}` : 'holo'} className="pl-stage__view">
            {mode === 'pic' ? (
              <CompareSlider
                before={shot(preset)}
                after={shot(preset)}
                afterFilter={`url(#${filterId(preset.id)})`}
                labels={[tr('Оригинал', 'Original'), 'Orvessa']}
              />
            ) : (
              <CompareSlider
                before={PROMO_ASSETS['pl-holo-before']}
                after={PROMO_ASSETS['pl-holo-after']}
                labels={[tr('Обычный', 'Stock'), HOLO_NAME]}
                holo
              />
            )}
          </div>
          <p className="pl-stage__foot">
            <Pointer size={14} />
            {tr('Потяните линию, чтобы сравнить', 'Drag the line to compare')}
          </p>
        </div>
        <div className="card pl-side">
          <img
            className="pl-side__mark"
            src={PROMO_ASSETS['pelloran-mark']}
            width={40}
            height={40}
            alt="Orvessa"
            draggable={false}
          />
          <h2 className="pl-side__title">
            {tr('Видеть врага раньше, чем он вас', 'See the enemy before they see you')}
          </h2>
          <p className="pl-side__text">
            {tr(
              'Картинка, прицелы, холик и зум для Rust. Игру не трогает: работает поверх, как этот эквалайзер.',
              'Picture, crosshairs, holo and zoom for Rust. It never touches the game: it works on top, like this equalizer.',
            )}
          </p>
          <ul className="pl-list">
            {promoFeatures().map((f) => (
              <li key={f.name} title={f.description}>
                <span className="pl-list__ic">{f.icon}</span>
                <span>
                  <b>{f.name}</b>
                  <small>{f.description}</small>
                </span>
              </li>
            ))}
          </ul>
          <div className="pl-side__acts">
            <button type="button" className="btn btn-main" onClick={() => open(MAKER_SITE_URL)}>
              <ExternalLink size={15} />
              {tr('Открыть сайт', 'Open the site')}
            </button>
            <button type="button" className="btn" onClick={() => open(MAKER_CHAT_URL)}>
              <ChatServiceGlyph />
              Discord
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}
