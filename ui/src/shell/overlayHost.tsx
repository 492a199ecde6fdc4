// Popovers and hints are drawn on top of the whole interface but stay inside the root
// element, so the Animations switch and the sleep classes reach them too.

import { createContext, useContext, type ReactNode } from 'react';
import { createPortal } from 'react-dom';

export const OverlayHost = createContext<HTMLElement | null>(null);

export function Overlay({ children }: { children: ReactNode }) {
  const host = useContext(OverlayHost);
  const target = host ?? (typeof document !== 'undefined' ? document.body : null);
  return target ? createPortal(children, target) : null;
}
