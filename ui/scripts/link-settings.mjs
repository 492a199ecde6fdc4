// The two outside addresses the page may name, both build settings: the maker's web
// site (the root of its web host, as the desktop program's AURVIK_WEB_URL) and its
// community chat invitation. The built-page check lets these two through and no other.

export function linkSettings(env = process.env) {
  return {
    site: env.AURVIK_WEB_URL || 'https://pelloran.pro',
    chat: env.AURVIK_CHAT_URL || 'https://discord.gg/pelloran',
  };
}
