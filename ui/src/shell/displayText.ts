// Names that come from outside (device names from the registry, preset names from
// storage or a share code) are drawn as plain text. Control characters and
// direction overrides are turned into spaces first, so a name can neither break a
// line nor turn the text around it.

const CONTROLS = /[\u0000-\u001f\u007f-\u009f\u200e\u200f\u2028-\u202e\u2066-\u2069]/g;

export function displayName(name: string): string {
  return String(name).replace(CONTROLS, ' ');
}

/**
 * The device as the level strip names it: the first "(", the blanks before it and
 * everything after it removed, or the whole name when that would leave nothing.
 */
export function shortDeviceName(name: string): string {
  const i = name.indexOf('(');
  if (i < 0) return name;
  const cut = name.slice(0, i).replace(/\s+$/, '');
  return cut === '' ? name : cut;
}
