// Stand-ins for the pages that arrive later: each holds its rail entry's place with
// its title and a line about what it will show.

import type { ReactNode } from 'react';
import type { Lang } from '../i18n/lang';
import { tr } from '../i18n/lang';
import { Segmented, Switch } from '../primitives';

function Placeholder({ title, line, children }: { title: string; line: string; children?: ReactNode }) {
  return (
    <div className="page page-soon">
      <div className="head">
        <div className="head-text">
          <h1>{title}</h1>
          <p>{line}</p>
        </div>
      </div>
      {children}
    </div>
  );
}

export function PromoPlaceholder() {
  return <Placeholder title="Orvessa" line={tr('Скоро здесь', 'Coming here soon')} />;
}

export interface SettingsPlaceholderProps {
  lang: Lang;
  onLang(lang: Lang): void;
  motion: boolean;
  onMotion(motion: boolean): void;
}

export function SettingsPlaceholder({ lang, onLang, motion, onMotion }: SettingsPlaceholderProps) {
  return (
    <Placeholder title={tr('Настройки', 'Settings')} line={tr('Остальные настройки скоро появятся', 'More settings are coming soon')}>
      <div className="card soon-card">
        <span className="soon-label">{tr('Язык', 'Language')}</span>
        <Segmented<Lang>
          label={tr('Язык', 'Language')}
          value={lang}
          onChange={onLang}
          items={[
            { v: 'ru', label: 'Русский' },
            { v: 'en', label: 'English' },
          ]}
        />
        <span className="soon-label">{tr('Анимации', 'Animations')}</span>
        <Switch on={motion} onChange={onMotion} label={tr('Анимации', 'Animations')} />
      </div>
    </Placeholder>
  );
}
