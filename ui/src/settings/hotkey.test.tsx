// @vitest-environment happy-dom
// The key capture against the shared hot-key fixture (the backend's tests parse the
// same texts), its special keys, and the display form in both languages.

import { afterEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n/lang';
import { act, render } from '../testing/render';
import captureFixture from '../../../tests/fixtures/hotkeys/capture.json?raw';
import { formatHotkey } from './hotkey';
import { useKeyCapture } from './useKeyCapture';

interface Press {
  code?: string;
  button?: number;
  ctrl?: boolean;
  alt?: boolean;
  shift?: boolean;
}
interface FixtureCase {
  press: Press;
  text: string;
}
const fixture = JSON.parse(captureFixture) as { accepted: FixtureCase[]; refused: FixtureCase[] };

function Cap({ onSet }: { onSet(t: string): void }) {
  const cap = useKeyCapture(onSet);
  return <button type="button" className={`keycap${cap.grab ? ' is-grab' : ''}`} {...cap.bind} />;
}

function mount() {
  const got: string[] = [];
  const r = render(<Cap onSet={(t) => got.push(t)} />);
  const btn = r.container.querySelector<HTMLButtonElement>('.keycap')!;
  const grabbing = () => btn.className.includes('is-grab');
  const start = () => act(() => btn.click());
  const key = (code: string, mods: Press = {}, key = code) => {
    const e = new KeyboardEvent('keydown', {
      code,
      key,
      ctrlKey: !!mods.ctrl,
      altKey: !!mods.alt,
      shiftKey: !!mods.shift,
      bubbles: true,
      cancelable: true,
    });
    act(() => {
      btn.dispatchEvent(e);
    });
    return e;
  };
  const mouse = (button: number, mods: Press = {}) => {
    const e = new MouseEvent('mousedown', {
      button,
      ctrlKey: !!mods.ctrl,
      altKey: !!mods.alt,
      shiftKey: !!mods.shift,
      bubbles: true,
      cancelable: true,
    });
    act(() => {
      btn.dispatchEvent(e);
    });
    return e;
  };
  return { got, btn, grabbing, start, key, mouse, unmount: r.unmount };
}

afterEach(() => {
  setLanguage('ru');
  document.body.innerHTML = '';
});

describe('key capture writes the texts of the shared fixture', () => {
  const cases = [...fixture.accepted, ...fixture.refused];
  it('covers the keyboard and the extra mouse buttons', () => {
    expect(fixture.accepted.length).toBeGreaterThanOrEqual(100);
  });
  it.each(cases.map((c) => [c.text, c] as const))('%s', (_t, c) => {
    const m = mount();
    m.start();
    expect(m.grabbing()).toBe(true);
    const e = c.press.button !== undefined ? m.mouse(c.press.button, c.press) : m.key(c.press.code!, c.press);
    expect(e.defaultPrevented).toBe(true);
    expect(m.got).toEqual([c.text]);
    expect(m.grabbing()).toBe(false);
    m.unmount();
  });
});

describe('key capture: the keys that do not bind', () => {
  it('Escape leaves the old key, Backspace clears it, a lone modifier keeps waiting', () => {
    const m = mount();
    m.start();
    m.key('Escape');
    expect(m.got).toEqual([]);
    expect(m.grabbing()).toBe(false);

    m.start();
    for (const [code, key] of [
      ['ControlLeft', 'Control'],
      ['ShiftRight', 'Shift'],
      ['AltRight', 'AltGraph'],
      ['MetaLeft', 'Meta'],
    ] as const)
      expect(m.key(code, { ctrl: true }, key).defaultPrevented).toBe(true);
    expect(m.grabbing()).toBe(true);
    expect(m.got).toEqual([]);
    m.key('Backspace', { ctrl: true });
    expect(m.got).toEqual(['']);
    expect(m.grabbing()).toBe(false);
  });

  it('left and right buttons do not bind; the menu is held back only while capturing; focus loss ends it', () => {
    const m = mount();
    m.start();
    expect(m.mouse(0).defaultPrevented).toBe(false);
    expect(m.mouse(2).defaultPrevented).toBe(false);
    const menu = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    act(() => {
      m.btn.dispatchEvent(menu);
    });
    expect(menu.defaultPrevented).toBe(true);
    expect(m.grabbing()).toBe(true);
    act(() => {
      m.btn.dispatchEvent(new FocusEvent('focusout', { bubbles: true }));
      m.btn.dispatchEvent(new FocusEvent('blur'));
    });
    expect(m.grabbing()).toBe(false);
    // not capturing: keys pass untouched
    expect(m.key('KeyS').defaultPrevented).toBe(false);
    expect(m.got).toEqual([]);
  });

  it("the page's own shortcuts do not see a key being bound", () => {
    const m = mount();
    let seen = 0;
    const onKey = () => seen++;
    window.addEventListener('keydown', onKey);
    try {
      m.start();
      m.key('KeyZ', { ctrl: true });
      expect(m.got).toEqual(['Ctrl + Z']);
      expect(seen).toBe(0);
      m.key('KeyZ', { ctrl: true });
      expect(seen).toBe(1);
    } finally {
      window.removeEventListener('keydown', onKey);
    }
  });
});

describe('formatHotkey', () => {
  it.each([
    ['Ctrl + Alt + S', 'Ctrl + Alt + S', 'Ctrl + Alt + S'],
    ['Ctrl + ArrowLeft', 'Ctrl + Left', 'Ctrl + Left'],
    ['Numpad0', 'Num 0', 'Num 0'],
    ['Shift + NumpadAdd', 'Shift + Num Add', 'Shift + Num Add'],
    ['Mouse3', 'Колёсико', 'Wheel click'],
    ['Ctrl + Mouse4', 'Ctrl + Мышь 4', 'Ctrl + Mouse 4'],
    ['Mouse5', 'Мышь 5', 'Mouse 5'],
    ['F8', 'F8', 'F8'],
    ['', '', ''],
  ])('%s', (text, ru, en) => {
    setLanguage('ru');
    expect(formatHotkey(text)).toBe(ru);
    setLanguage('en');
    expect(formatHotkey(text)).toBe(en);
  });
});
