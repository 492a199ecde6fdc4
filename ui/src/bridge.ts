// The one place where the page talks to the backend. The desktop shell injects the
// object `__AURVIK__` before the page loads; without it the page runs in preview mode
// (an ordinary browser), sends no command and listens to no event.

export interface AurvikWindowBridge {
  minimize(): Promise<void> | void;
  close(): Promise<void> | void;
  isVisible(): Promise<boolean>;
  isMinimized(): Promise<boolean>;
}

export interface AurvikBridge {
  invoke(cmd: string, args: object): Promise<unknown>;
  listen(event: string, cb: (payload: unknown) => void): number;
  unlisten(id: number): void;
  window: AurvikWindowBridge;
  version(): Promise<string>;
  openUrl(url: string): Promise<void>;
}

declare global {
  interface Window {
    __AURVIK__?: AurvikBridge;
  }
}

/** Attribute by which the shell recognises the elements that drag the window. */
export const DRAG_REGION_ATTR = 'data-aurvik-drag-region';
/** Spread onto an element to make a press on it start the window drag. */
export const dragRegion: Readonly<Record<typeof DRAG_REGION_ATTR, ''>> = { [DRAG_REGION_ATTR]: '' };

/** Thrown (as a rejection) when a command is attempted in preview mode. */
export const PREVIEW_ERROR = 'preview mode: no backend';

function bridge(): AurvikBridge | undefined {
  try {
    const b = (globalThis as { __AURVIK__?: AurvikBridge }).__AURVIK__;
    return b && typeof b === 'object' ? b : undefined;
  } catch {
    return undefined;
  }
}

/** True inside the desktop program: the shell's bridge object is present. */
export function isInApp(): boolean {
  return bridge() !== undefined;
}

/** True in an ordinary browser, where every backend call has a local stand-in. */
export function isPreview(): boolean {
  return !isInApp();
}

/** The backend rejects with a plain text; anything else is reduced to one. */
export function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  try {
    return String(e);
  } catch {
    return 'error';
  }
}

/**
 * Sends a command with named arguments. Resolves with the reply, rejects with the
 * backend's error text. In preview mode the shell is never touched.
 */
export function invoke<T = unknown>(cmd: string, args: object = {}): Promise<T> {
  const b = bridge();
  if (!b) return Promise.reject(PREVIEW_ERROR);
  try {
    return b.invoke(cmd, args).then(
      (v) => v as T,
      (e: unknown) => Promise.reject(errorText(e)),
    );
  } catch (e) {
    return Promise.reject(errorText(e));
  }
}

/** Listens to a backend event; returns the function that stops listening. */
export function listen<T = unknown>(event: string, cb: (payload: T) => void): () => void {
  const b = bridge();
  if (!b) return () => {};
  let id: number;
  try {
    id = b.listen(event, (payload) => cb(payload as T));
  } catch {
    return () => {};
  }
  let done = false;
  return () => {
    if (done) return;
    done = true;
    try {
      b.unlisten(id);
    } catch {
      // the shell may already be gone while the page unloads
    }
  };
}

export type WindowAction = 'minimize' | 'close';

/** Minimizes or closes the window (closing is the backend's: tray or exit). */
export function windowAction(action: WindowAction): void {
  const b = bridge();
  if (!b) return;
  try {
    const r = action === 'minimize' ? b.window.minimize() : b.window.close();
    if (r && typeof (r as Promise<void>).catch === 'function') (r as Promise<void>).catch(() => {});
  } catch {
    // a refused window operation changes nothing on the page
  }
}

/** Whether the window is visible and not minimized; true in preview mode. */
export async function windowShown(): Promise<boolean> {
  const b = bridge();
  if (!b) return true;
  const [visible, minimized] = await Promise.all([b.window.isVisible(), b.window.isMinimized()]);
  return visible === true && minimized !== true;
}

/** The package version, or null in preview mode or when the query fails. */
export async function appVersion(): Promise<string | null> {
  const b = bridge();
  if (!b) return null;
  try {
    const v = await b.version();
    return typeof v === 'string' ? v : null;
  } catch {
    return null;
  }
}

const OPENABLE = /^(https?:|mailto:|tel:)/i;

/**
 * Opens an address outside the program: the system's handler in the app, a new tab
 * without an opener in preview mode. Only the schemes the shell lets through are tried.
 */
export function openExternal(url: string): void {
  if (!OPENABLE.test(url)) return;
  const b = bridge();
  if (b) {
    try {
      b.openUrl(url).catch(() => {});
    } catch {
      // nothing to show: the link simply does not open
    }
    return;
  }
  try {
    window.open(url, '_blank', 'noopener,noreferrer');
  } catch {
    // blocked pop-ups are not an error of the page
  }
}
