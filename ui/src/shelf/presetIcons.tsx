// The glyphs of the built-in presets, shared with the first-run guide.

import { EighthNotes } from 'lucide-react';
import type { ReactNode } from 'react';
import { HeadsIcon } from '../primitives';

export const PRESET_ICONS: Readonly<Record<string, (size: number) => ReactNode>> = {
  bass: (size) => <EighthNotes size={size} strokeWidth={1.8} />,
  heads: (size) => <HeadsIcon size={size} />,
};

export function presetIcon(id: string, size: number): ReactNode {
  return PRESET_ICONS[id]?.(size) ?? null;
}
