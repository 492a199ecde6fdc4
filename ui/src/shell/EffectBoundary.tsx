// Visual effects (WebGL background, sphere) may fail on a machine without working
// graphics; the boundary then draws nothing from then on and the page carries on.

import { Component, type ErrorInfo, type ReactNode } from 'react';

interface Props {
  children?: ReactNode;
}

export class EffectBoundary extends Component<Props, { failed: boolean }> {
  override state = { failed: false };

  static getDerivedStateFromError(): { failed: boolean } {
    return { failed: true };
  }

  override componentDidCatch(error: unknown, _info: ErrorInfo): void {
    console.warn('effect off:', error);
  }

  override render(): ReactNode {
    return this.state.failed ? null : this.props.children;
  }
}
