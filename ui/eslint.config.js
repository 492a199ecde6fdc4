// Lint rules for the interface: the recommended JavaScript and TypeScript rules
// and React's hook rules. Formatting is prettier's (see .prettierrc.json).
import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

export default tseslint.config(
  { ignores: ['dist/', 'node_modules/'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ['**/*.{ts,tsx}'],
    languageOptions: { globals: globals.browser },
    plugins: { 'react-hooks': reactHooks },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      // Printed, not failed: some effects restart on their target only, on purpose.
      'react-hooks/exhaustive-deps': 'warn',
      // A leading "_" names what a destructuring drops on purpose.
      '@typescript-eslint/no-unused-vars': [
        'error',
        { argsIgnorePattern: '^_', varsIgnorePattern: '^_', destructuredArrayIgnorePattern: '^_' },
      ],
      // `let [state, setState]` where the render replaces the state it read.
      'prefer-const': ['error', { destructuring: 'all' }],
      // The display-text filters match control characters on purpose.
      'no-control-regex': 'off',
    },
  },
  {
    files: ['*.config.{js,ts}'],
    languageOptions: { globals: globals.node },
  },
  {
    // Browser tests and benchmarks run in node and hand functions to the page.
    files: ['e2e/**/*.mjs', 'scripts/**/*.mjs'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
);
