// The frame of the Settings page's cards: a titled group of rows, each row an icon,
// a title with its note, and the row's controls.

import type { LucideIcon } from 'lucide-react';
import type { ReactNode } from 'react';

export function Group({
  icon: Icon,
  title,
  children,
  className = '',
}: {
  icon: LucideIcon;
  title: string;
  children: ReactNode;
  className?: string;
}) {
  return (
    <section className={`card group ${className}`.trim()}>
      <h3>
        <Icon size={18} aria-hidden="true" />
        {title}
      </h3>
      {children}
    </section>
  );
}

export interface RowProps {
  icon?: LucideIcon;
  title: ReactNode;
  note?: ReactNode;
  noteErr?: boolean;
  className?: string;
  children?: ReactNode;
}

export function Row({ icon: Icon, title, note, noteErr = false, className = '', children }: RowProps) {
  return (
    <div className={`row ${className}`.trim()}>
      {Icon && <Icon className="row-ic" size={18} aria-hidden="true" />}
      <div className="row-text">
        <b>{title}</b>
        {note !== undefined && <span className={noteErr ? 'is-err' : undefined}>{note}</span>}
      </div>
      {children && <div className="row-ctl">{children}</div>}
    </div>
  );
}
