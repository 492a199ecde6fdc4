// What a key press on the window means before any page looks at it: typing into a
// field is nobody else's, and Ctrl+Z / Cmd+Z is the window's undo.

/** Key presses into text fields never count. */
export function isTextTarget(target: EventTarget | null): boolean {
  if (!target || typeof (target as Element).tagName !== 'string') return false;
  const el = target as HTMLElement;
  const tag = el.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || el.isContentEditable === true;
}

/** Ctrl+Z or Cmd+Z: undo, which the arrow-key sequence never counts. */
export function isUndoKey(e: KeyboardEvent): boolean {
  return (e.ctrlKey || e.metaKey) && e.code === 'KeyZ';
}
