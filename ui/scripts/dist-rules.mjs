// Rules for the built page, shared by the build's own check and its tests. The page is
// served from inside the executable and must never name a remote address.

/** XML namespace names: identifiers that the DOM compares, never fetched. */
export const NAMESPACE_NAMES = new Set([
  'http://www.w3.org/2000/svg',
  'http://www.w3.org/1999/xhtml',
  'http://www.w3.org/1999/xlink',
  'http://www.w3.org/1998/Math/MathML',
  'http://www.w3.org/XML/1998/namespace',
  'http://www.w3.org/2000/xmlns/',
]);

const ABSOLUTE = /\b(?:https?|wss?|ftp):\/\/[^\s"'`()<>\\,;]*/gi;
const PROTOCOL_RELATIVE = /url\(\s*['"]?\/\/[^)'"]*/gi;

/**
 * The build settings that name pages the system's browser opens (the page hands them
 * to the shell and never fetches them): every VITE_AURVIK_*_URL of the environment.
 */
export function openedLinks(env) {
  return new Set(
    Object.entries(env)
      .filter(([k, v]) => /^VITE_AURVIK_[A-Z0-9_]+_URL$/.test(k) && typeof v === 'string' && v.trim() !== '')
      .map(([, v]) => v.trim()),
  );
}

/** Every remote address in a text, except the namespace names and the given opened links. */
export function remoteAddresses(text, opened = new Set()) {
  const found = [];
  for (const m of text.matchAll(ABSOLUTE)) {
    if (!NAMESPACE_NAMES.has(m[0]) && !opened.has(m[0])) found.push(m[0]);
  }
  for (const m of text.matchAll(PROTOCOL_RELATIVE)) found.push(m[0]);
  return found;
}

/** Rewrites library message links into plain text so no built file carries a URL. */
export const LIBRARY_LINKS = [
  ['https://react.dev/errors/', 'react.dev/errors/'],
  // a paper cited in a comment of the 3D library's shader code
  ['https://jcgt.org/', 'jcgt.org/'],
];

export function unlinkLibraryTexts(code) {
  let out = code;
  for (const [from, to] of LIBRARY_LINKS) out = out.split(from).join(to);
  return out;
}
