// The interface's spring easing for animations run from script. tokens.css owns it
// (--spring); an animation begun before the styles are there eases out plainly.
let spring = '';

export function springEasing(): string {
  if (!spring && typeof document !== 'undefined') {
    spring = getComputedStyle(document.documentElement).getPropertyValue('--spring').trim();
  }
  return spring || 'ease-out';
}
