#!/usr/bin/env bash
# Checks the style and the static checks of the whole tree without changing a
# file: clang-format (.clang-format) and clang-tidy (.clang-tidy, on the files
# of BUILD_DIR's compile_commands.json) for the C++ code, prettier and eslint
# for the interface. Prints each place to fix as file:line and fails when there
# is one. `--fast` skips clang-tidy (it takes minutes).
set -u
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
jobs=${LINT_JOBS:-$(nproc)}
status=0

echo "== clang-format"
git ls-files '*.cpp' '*.hpp' '*.h' '*.c' | xargs -r -P "$jobs" -n 20 clang-format --dry-run --Werror 2>&1 |
  grep -E '^[^ ].*: (error|warning):' && status=1

if [[ "${1:-}" != "--fast" ]]; then
  echo "== clang-tidy"
  if [[ ! -f "$BUILD_DIR/compile_commands.json" ]]; then
    echo "no $BUILD_DIR/compile_commands.json: build first (scripts/build.sh)"
    status=1
  else
    python3 -c 'import json,sys; [print(e["file"]) for e in json.load(open(sys.argv[1])) if "/_deps/" not in e["file"] and "/generated/" not in e["file"]]' \
      "$BUILD_DIR/compile_commands.json" | sort -u |
      xargs -r -P "$jobs" -n 4 clang-tidy -p "$BUILD_DIR" --quiet 2>/dev/null |
      grep -E '^[^ ].*: (error|warning):' && status=1
  fi
fi

if [[ -f ui/package.json ]]; then
  echo "== prettier"
  (cd ui && npx --no-install prettier --list-different 'src/**/*.{ts,tsx,css}' 'e2e/**/*.mjs' \
     'scripts/**/*.mjs' vite.config.ts eslint.config.js | sed 's|^|ui/|;s|$|: not formatted (npx prettier --write)|') |
    grep . && status=1
  echo "== eslint"
  (cd ui && npx --no-install eslint .) || status=1
fi
((status == 0)) && echo "lint: clean"
exit $status
