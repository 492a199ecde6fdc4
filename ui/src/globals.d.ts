// Build settings that vite writes into the page script (see vite.config.ts).
declare const __AURVIK_SITE_URL__: string;
declare const __AURVIK_CHAT_URL__: string;
