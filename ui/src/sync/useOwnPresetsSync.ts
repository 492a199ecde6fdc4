// The own presets, stored on every change.

import { useEffect } from 'react';
import { saveOwnPresets, type OwnPreset } from '../store/ownPresets';

export function useOwnPresetsSync(own: readonly OwnPreset[]): void {
  useEffect(() => saveOwnPresets(own), [own]);
}
