// The game-console tip: two commands of the game's console to copy, behind a key-cap
// button, with a one-time hint above it.

import { Check, Copy } from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from 'react';
import { tr } from '../i18n/lang';
import { Overlay } from '../shell/overlayHost';
import { useRestartableTimer } from '../restartableTimer';
import { isConsoleTipSeen, markConsoleTipSeen } from '../store/storage';

export const CONSOLE_COMMANDS: readonly string[] = ['audio.master 1.5', 'audio.game 0.1'];
export const COPIED_MS = 1400;
export const POP_LEAVE_MS = 170;
export const HINT_LEAVE_MS = 220;
/** The hint's bottom edge above the button, and the clear space between the zone names and the hint. */
const HINT_DY = 12;
const HINT_CLEAR = 6;
/** The room the hint takes from the plot, on the page element (the style sheet reads it). */
const HINT_ROOM = '--ctip-room';
/** On the page while the room is measured: its boxes take their sizes at once. */
const MEASURING = 'is-measuring';

/** Writes a text to the clipboard; false when the page may not. */
export async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

export function F1KeyIcon() {
  return (
    <svg width={22} height={20} viewBox="0 0 22 20" aria-hidden="true">
      <rect x="1" y="1" width="20" height="18" rx="4.5" fill="none" stroke="currentColor" strokeWidth="1.6" />
      <path d="M4 15.5h14" stroke="currentColor" strokeWidth="1.2" opacity="0.45" />
      <text
        x="11"
        y="12.2"
        textAnchor="middle"
        fontSize="8.5"
        fontWeight="700"
        fill="currentColor"
        fontFamily="var(--body)"
      >
        F1
      </text>
    </svg>
  );
}

/** A fixed box whose right edge sits `dx` right of the anchor and bottom `dy` above it. */
function placeAbove(anchor: Element | null, dx: number, dy: number): CSSProperties | null {
  if (!anchor) return null;
  const r = anchor.getBoundingClientRect();
  return {
    position: 'fixed',
    right: Math.round(window.innerWidth - (r.right + dx)),
    bottom: Math.round(window.innerHeight - (r.top - dy)),
  };
}

type PopPhase = 'closed' | 'open' | 'leaving';

export function ConsoleTip() {
  const button = useRef<HTMLButtonElement>(null);
  const pop = useRef<HTMLDivElement>(null);
  const [phase, setPhaseState] = useState<PopPhase>('closed');
  const phaseNow = useRef<PopPhase>('closed');
  const setPhase = (p: PopPhase) => {
    phaseNow.current = p;
    setPhaseState(p);
  };
  const [popAt, setPopAt] = useState<CSSProperties | null>(null);
  const [hint, setHint] = useState<'shown' | 'leaving' | 'gone'>(() => (isConsoleTipSeen() ? 'gone' : 'shown'));
  const [hintAt, setHintAt] = useState<CSSProperties | null>(null);
  const hintEl = useRef<HTMLButtonElement>(null);
  const [copied, setCopied] = useState<number | null>(null);
  const hintPlaceTimer = useRestartableTimer();
  const hintLeaveTimer = useRestartableTimer();
  const popLeaveTimer = useRestartableTimer();
  const copiedTimer = useRestartableTimer();

  // the hint follows the button: now, once the layout has settled, on every resize,
  // when the page or its area changes size (the fonts arrive, a banner above pushes
  // the page down), once the fonts are in and when an entrance animation ends
  useLayoutEffect(() => {
    if (hint === 'gone') return;
    let live = true;
    const place = () => {
      if (live) setHintAt(placeAbove(button.current, 4, HINT_DY));
    };
    place();
    hintPlaceTimer.start(place, 500);
    window.addEventListener('resize', place);
    // the page scrolls under a fixed hint; it keeps to its button
    window.addEventListener('scroll', place, true);
    const sized = typeof ResizeObserver !== 'undefined' ? new ResizeObserver(place) : null;
    for (const sel of ['.main', '.page']) {
      const el = button.current?.closest(sel);
      if (el) sized?.observe(el);
    }
    void document.fonts?.ready.then(place);
    // the page's entrance moves the button as it plays: placed again once it ends
    const area = button.current?.closest('.main');
    area?.addEventListener('animationend', place);
    return () => {
      live = false;
      area?.removeEventListener('animationend', place);
      hintPlaceTimer.cancel();
      window.removeEventListener('resize', place);
      window.removeEventListener('scroll', place, true);
      sized?.disconnect();
    };
    // the listeners come and go with the hint, not with each of its steps
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [hint === 'gone']);

  // The hint stands over the plot's lower right corner. While it shows, the plot's
  // curve gives up the room for it and the row of the tools keeps its place: the
  // band values and zone names move up out from under the hint.
  useLayoutEffect(() => {
    const page = button.current?.closest<HTMLElement>('.page');
    if (!page) return;
    const el = hintEl.current;
    const zones = page.querySelector('.stage .zones');
    if (hint === 'gone' || !el || !zones || !button.current) {
      page.style.removeProperty(HINT_ROOM);
      return;
    }
    // Measured without the room, so the same layout always gives the same room, and
    // without transitions: under the system's reduced motion every box has a short
    // one, and the plot's height read mid-way is the one from before the change.
    const before = page.style.getPropertyValue(HINT_ROOM);
    page.classList.add(MEASURING);
    page.style.removeProperty(HINT_ROOM);
    const hintTop = button.current.getBoundingClientRect().top - HINT_DY - el.offsetHeight;
    const room = `${Math.max(0, Math.ceil(zones.getBoundingClientRect().bottom + HINT_CLEAR - hintTop))}px`;
    page.style.setProperty(HINT_ROOM, room);
    // read while still without transitions, so nothing glides from the measured layout
    const at = placeAbove(button.current, 4, HINT_DY);
    page.classList.remove(MEASURING);
    if (room !== before) setHintAt(at);
  }, [hint, hintAt]);

  const close = useCallback(() => {
    if (phaseNow.current !== 'open') return;
    setPhase('leaving');
    popLeaveTimer.start(() => {
      if (phaseNow.current === 'leaving') setPhase('closed');
    }, POP_LEAVE_MS);
  }, [popLeaveTimer]);

  const toggle = () => {
    if (phaseNow.current === 'open') close();
    else {
      setPopAt(placeAbove(button.current, 6, 14));
      setPhase('open');
    }
    if (hint === 'shown') {
      setHint('leaving');
      markConsoleTipSeen();
      hintLeaveTimer.start(() => setHint('gone'), HINT_LEAVE_MS);
    }
  };

  // a short window has no room above the button: the popover then keeps 8 px from the top
  useLayoutEffect(() => {
    const el = pop.current;
    if (!el || !popAt || popAt.top !== undefined) return;
    const top = el.getBoundingClientRect().top;
    if (top < 8) setPopAt({ position: 'fixed', right: popAt.right, top: 8 });
  }, [popAt, phase]);

  useEffect(() => {
    if (phase !== 'open') return;
    const onDown = (e: PointerEvent) => {
      const t = e.target as Node | null;
      if (t && (button.current?.contains(t) || pop.current?.contains(t))) return;
      close();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') close();
    };
    const place = () => setPopAt(placeAbove(button.current, 6, 14));
    document.addEventListener('pointerdown', onDown);
    window.addEventListener('keydown', onKey);
    window.addEventListener('resize', place);
    window.addEventListener('scroll', place, true);
    return () => {
      document.removeEventListener('pointerdown', onDown);
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('resize', place);
      window.removeEventListener('scroll', place, true);
    };
  }, [phase, close]);

  const copy = async (i: number) => {
    if (await copyText(CONSOLE_COMMANDS[i]!)) {
      setCopied(i);
      copiedTimer.start(() => setCopied((c) => (c === i ? null : c)), COPIED_MS);
    }
  };

  const label = tr('Звук в игре: команды для консоли', 'In-game sound: console commands');
  const title = tr('Звук в самой игре', 'Sound inside the game');
  return (
    <>
      <button
        ref={button}
        type="button"
        className={`icon-btn ctip${phase === 'open' ? ' is-held' : ''}${hint === 'shown' ? ' has-dot' : ''}`}
        aria-label={label}
        title={label}
        aria-expanded={phase === 'open'}
        onClick={toggle}
      >
        <F1KeyIcon />
      </button>
      {hint !== 'gone' && hintAt && (
        <Overlay>
          <button
            ref={hintEl}
            type="button"
            className={`ctip-hint${hint === 'leaving' ? ' is-leaving' : ''}`}
            style={hintAt}
            onClick={toggle}
          >
            <b>{tr('Команды для консоли Rust', 'Rust console commands')}</b>
            <span>
              {tr('Звук в игре станет лучше. Жми и копируй', 'Makes the in-game sound better. Click and copy')}
            </span>
          </button>
        </Overlay>
      )}
      {phase !== 'closed' && popAt && (
        <Overlay>
          <div
            ref={pop}
            className={`ctip-pop card${phase === 'leaving' ? ' is-leaving' : ''}`}
            style={popAt}
            role="dialog"
            aria-label={title}
          >
            <b className="ctip-title">{title}</b>
            <p>
              {tr(
                'Откройте консоль в Rust клавишей F1 и введите эти команды. Это наши настройки, цифры можно подобрать под себя.',
                'Open the Rust console with F1 and type these commands. These are our settings, tune the numbers to your taste.',
              )}
            </p>
            {CONSOLE_COMMANDS.map((cmd, i) => (
              <button key={cmd} type="button" className="ctip-cmd" onClick={() => void copy(i)}>
                <code className="mono">{cmd}</code>
                <span className="ctip-copy">
                  {copied === i ? <Check size={14} /> : <Copy size={14} />}
                  {copied === i ? tr('Скопировано', 'Copied') : tr('Копировать', 'Copy')}
                </span>
              </button>
            ))}
          </div>
        </Overlay>
      )}
    </>
  );
}
