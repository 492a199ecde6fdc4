// Stand-ins for the pages that arrive later: each holds its rail entry's place with
// its title and a line about what it will show.

import type { ReactNode } from 'react';
import { tr } from '../i18n/lang';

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
