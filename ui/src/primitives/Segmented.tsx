// A segmented radio control whose lens slides to the chosen option.

import type { CSSProperties, ReactNode } from 'react';

export interface SegmentedItem<V extends string> {
  v: V;
  label: ReactNode;
  icon?: ReactNode;
  badge?: string | number;
}

export interface SegmentedProps<V extends string> {
  items: readonly SegmentedItem<V>[];
  value: V | string;
  onChange(value: V): void;
  label: string;
  className?: string;
}

/** A value that matches no option shows the first as chosen, without reporting it. */
export function selectedIndex<V extends string>(items: readonly SegmentedItem<V>[], value: string): number {
  const i = items.findIndex((it) => it.v === value);
  return i < 0 ? 0 : i;
}

export function Segmented<V extends string>({ items, value, onChange, label, className = '' }: SegmentedProps<V>) {
  const sel = selectedIndex(items, value);
  const style = { '--n': items.length, '--i': sel } as CSSProperties;
  return (
    <div role="radiogroup" aria-label={label} className={`seg ${className}`.trim()} style={style}>
      <div className="seg-lens" aria-hidden="true">
        <span key={sel} />
      </div>
      {items.map((it, i) => (
        <button
          key={it.v}
          type="button"
          role="radio"
          aria-checked={i === sel}
          className={`seg-b-${it.v}${i === sel ? ' is-on' : ''}`}
          onClick={() => onChange(it.v)}
        >
          {it.icon ? (
            <span className="seg-ic">
              {it.icon}
              <i className="seg-fx" />
              <i className="seg-fx" />
              <i className="seg-fx" />
              <i className="seg-fx" />
            </span>
          ) : null}
          <span>{it.label}</span>
          {it.badge ? (
            <span key={String(it.badge)} className="seg-badge">
              {it.badge}
            </span>
          ) : null}
        </button>
      ))}
    </div>
  );
}
