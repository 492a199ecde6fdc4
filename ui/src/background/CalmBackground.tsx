// The soft cloud behind every page, shaped and coloured by the curve that plays.

import { CloudCanvas } from './CloudCanvas';
import type { Mood } from './palette';
import { calmTarget, targetKey, useKeyedValue } from './target';

export interface CalmBackgroundProps {
  light: Mood;
  dim: boolean;
  pulse: number;
  motion?: boolean;
  gains: readonly number[] | null | undefined;
  volume: number;
  balance: number;
  /** The built-in preset in use, else "custom". */
  kind: string;
}

export function CalmBackground({
  light,
  dim,
  pulse,
  motion = true,
  gains,
  volume,
  balance,
  kind,
}: CalmBackgroundProps) {
  const fresh = calmTarget({ light, dim, gains, volume, balance, kind });
  const target = useKeyedValue(fresh, targetKey(fresh));
  return (
    <div className={`calm${dim ? ' is-dim' : ''}`} aria-hidden="true">
      <CloudCanvas target={target} pulse={pulse} motion={motion} />
      <i className="calm-grain" />
    </div>
  );
}
