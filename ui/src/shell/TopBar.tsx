// The frameless window's own title bar: logo, product name, version, page title and
// the window buttons. The bar and its plain labels are drag regions; buttons never.

import { Minus, Plus } from 'lucide-react';
import { useRef, useState } from 'react';
import { dragRegion, windowAction } from '../bridge';
import { tr } from '../i18n/lang';
import { LOGO_ANIMATION, LOGO_IMAGE } from '../media';
import { pageTitle, type PageKey } from './pages';
import { useRestartableTimer } from '../restartableTimer';

/** The animation keeps playing this long after the pointer left, so a quick pass does not stutter. */
export const LOGO_PAUSE_MS = 260;

export function TopLogo() {
  const video = useRef<HTMLVideoElement>(null);
  const hovered = useRef(false);
  const pause = useRestartableTimer();
  const [live, setLive] = useState(false);

  const enter = () => {
    hovered.current = true;
    pause.cancel();
    const v = video.current;
    if (!v) return;
    try {
      v.currentTime = 0;
      const p = v.play();
      if (p && typeof p.catch === 'function') p.catch(() => {});
    } catch {
      // the still logo stays
    }
  };
  const leave = () => {
    hovered.current = false;
    setLive(false);
    pause.start(() => video.current?.pause(), LOGO_PAUSE_MS);
  };

  return (
    <span className={`top-logo${live ? ' is-live' : ''}`} onPointerEnter={enter} onPointerLeave={leave} {...dragRegion}>
      <img src={LOGO_IMAGE} alt="Aurvik" draggable={false} {...dragRegion} />
      <video
        ref={video}
        src={LOGO_ANIMATION}
        muted
        loop
        playsInline
        preload="auto"
        onPlaying={() => {
          if (hovered.current) setLive(true);
        }}
        {...dragRegion}
      />
    </span>
  );
}

export interface TopBarProps {
  page: PageKey;
  onLogoClick(): void;
}

export function TopBar({ page, onLogoClick }: TopBarProps) {
  return (
    <header className="topbar" {...dragRegion}>
      <div className="logo-hit" onClick={onLogoClick}>
        <TopLogo />
      </div>
      <span className="top-sep" />
      <span className="top-name" {...dragRegion}>
        Aurvik
      </span>
      <span className="top-ver" {...dragRegion}>
        V1.8
      </span>
      <span className="top-sep" />
      <span key={page} className="top-page" {...dragRegion}>
        {pageTitle(page)}
      </span>
      <div className="winbtns">
        <button
          type="button"
          aria-label={tr('Свернуть', 'Minimize')}
          title={tr('Свернуть', 'Minimize')}
          onClick={() => windowAction('minimize')}
        >
          <Minus size={18} />
        </button>
        <button
          type="button"
          aria-label={tr('Закрыть', 'Close')}
          title={tr('Закрыть', 'Close')}
          onClick={() => windowAction('close')}
        >
          <Plus size={20} style={{ transform: 'rotate(45deg)' }} />
        </button>
      </div>
    </header>
  );
}
