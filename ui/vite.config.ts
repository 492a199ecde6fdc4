import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';
import { unlinkLibraryTexts } from './scripts/dist-rules.mjs';

// Library error messages carry links to their makers' sites; the page is served from
// inside the executable and no built file may name a remote address.
function unlinkLibraries(): Plugin {
  return {
    name: 'aurvik-unlink-libraries',
    apply: 'build',
    renderChunk(code) {
      const out = unlinkLibraryTexts(code);
      return out === code ? null : { code: out, map: null };
    },
  };
}

// The desktop program serves the built page from a table compiled into the executable,
// so every asset is addressed relative to index.html and nothing points at a server.
export default defineConfig({
  base: './',
  plugins: [unlinkLibraries()],
  oxc: { jsx: { runtime: 'automatic', importSource: 'react' } },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    sourcemap: false,
    // The logo's animation and the game-tab mask are page files of their own (the shell
    // serves them from its table); only `?inline` imports travel inside the script.
    assetsInlineLimit: (file: string) => (file.includes('/src/media/') ? false : undefined),
    rolldownOptions: {
      // lucide marks its modules "use client" for server rendering, which this page has none of
      onwarn(warning, warn) {
        if (warning.code === 'MODULE_LEVEL_DIRECTIVE') return;
        warn(warning);
      },
    },
  },
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    // Whole-app renders wait on the page's own timers; on a machine busy with other
    // builds they can take several times their usual second.
    testTimeout: 30000,
  },
});
