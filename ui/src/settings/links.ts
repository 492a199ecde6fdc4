// Addresses the page opens with the system's handler (it never fetches them): build
// settings from the Vite environment, ui/.env unless the build's environment says
// otherwise (VITE_AURVIK_DOWNLOAD_PAGE_URL=... npm run build).

function setting(value: unknown): string {
  return typeof value === 'string' ? value.trim() : '';
}

/** The maker's download page, offered when an update cannot be installed here. */
export const DOWNLOAD_PAGE_URL = setting(import.meta.env.VITE_AURVIK_DOWNLOAD_PAGE_URL);

/** The equalizer engine's source code, linked from the legal note. */
export const ENGINE_SOURCE_URL = setting(import.meta.env.VITE_AURVIK_ENGINE_SOURCE_URL);
