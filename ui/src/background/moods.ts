// Which fixed look the root hands the background for the preset in use.

import { MOODS, type Mood } from './palette';

/** "bass" or "heads" while that built-in preset is in use unchanged, else "custom". */
export function builtInKind(preset: string): string {
  return preset === 'bass' || preset === 'heads' ? preset : 'custom';
}

export function builtInMood(preset: string): Mood {
  const kind = builtInKind(preset);
  return kind === 'bass' ? MOODS.bass : kind === 'heads' ? MOODS.heads : MOODS.flat;
}
