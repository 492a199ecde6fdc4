// The parts of the frame around the page (top bar, rail, notes, background) draw again
// only when what they show changes. The root draws on every change of the curve, and a
// drag makes one a pointer move; none of these parts shows the curve but the
// background, which then draws with it.

import { createElement, memo, type ComponentType } from 'react';
import type { Lang } from '../i18n/lang';

/**
 * The component, drawn again only when its props or the language change: its texts
 * come from `tr`, which reads the language of the moment, so the language is a prop.
 */
export function frameRegion<P extends object>(component: ComponentType<P>) {
  const region = memo(function FrameRegion(props: P & { lang: Lang }) {
    const { lang, ...rest } = props;
    void lang;
    return createElement(component, rest as unknown as P);
  });
  region.displayName = component.displayName ?? component.name;
  return region;
}
