// The four pages in rail order, with the top bar's title and the rail's short label.

import type { LucideIcon } from 'lucide-react';
import { AudioLines, Headphones, Settings, Star } from 'lucide-react';
import { tr } from '../i18n/lang';

export type PageKey = 'eq' | 'phones' | 'pl' | 'settings';

export interface PageEntry {
  key: PageKey;
  title(): string;
  icon: LucideIcon;
}

export const PAGES: readonly PageEntry[] = [
  { key: 'eq', title: () => tr('Эквалайзер', 'Equalizer'), icon: AudioLines },
  { key: 'phones', title: () => tr('Наушники', 'Headphones'), icon: Headphones },
  { key: 'pl', title: () => 'Orvessa', icon: Star },
  { key: 'settings', title: () => tr('Настройки', 'Settings'), icon: Settings },
];

export const RAIL_LABELS: Readonly<Record<PageKey, () => string>> = {
  eq: () => tr('Звук', 'Sound'),
  phones: () => tr('Наушники', 'Phones'),
  pl: () => 'Orvessa',
  settings: () => tr('Настройки', 'Settings'),
};

export function pageEntry(key: PageKey): PageEntry {
  return PAGES.find((p) => p.key === key) ?? PAGES[0]!;
}

export function pageTitle(key: PageKey): string {
  return pageEntry(key).title();
}
