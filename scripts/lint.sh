#!/usr/bin/env bash
# Checks the style and the static checks of the whole tree without changing a
# file: clang-format (.clang-format), the layer order of the includes and of
# the built objects' symbols (scripts/check-layers.sh; AURVIK_LAYER_SYMBOLS=1
# fails when there are no objects to read) and clang-tidy (.clang-tidy, on the files of
# BUILD_DIR's compile_commands.json) for the C++ code, prettier and eslint for
# the interface. Prints each place to fix as file:line and fails when there
# is one.
#   --fast  skips clang-tidy (it takes minutes)
#   --fix   formats the same files in place instead (clang-format, prettier,
#           eslint --fix); clang-tidy's findings are mended by hand
set -u
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
jobs=${LINT_JOBS:-$(nproc)}
mode=${1:-check}
case "$mode" in check | --fast | --fix) ;; *)
  echo "usage: scripts/lint.sh [--fast | --fix]" >&2
  exit 2
  ;;
esac
status=0

# A tool that cannot run must fail the check, not pass it with nothing found.
need() { # what command...
  local what=$1
  shift
  "$@" >/dev/null 2>&1 || { echo "lint: $what cannot run (scripts/install-deps.sh, npm ci in ui/)"; exit 1; }
}
need clang-format clang-format --version
if [[ -f ui/package.json ]]; then
  need prettier bash -c 'cd ui && npx --no-install prettier --version'
  need eslint bash -c 'cd ui && npx --no-install eslint --version'
fi

# The C++ sources of the tree; no generated or third-party code is tracked, and
# fixtures and fuzz seeds are data whose bytes the tests read.
cpp_files() {
  git ls-files -z -- '*.cpp' '*.hpp' '*.h' '*.c' ':!:**/fixtures/**' ':!:fuzz/corpus/**'
}
# The interface's sources, as paths inside ui/; .prettierignore keeps out the
# build, the packages and the test fixtures.
ui_files=('src/**/*.{ts,tsx,css}' 'e2e/**/*.mjs' 'scripts/**/*.{mjs,mts}' vite.config.ts eslint.config.js)

if [[ "$mode" == "--fix" ]]; then
  echo "== clang-format -i"
  cpp_files | xargs -0 -r -P "$jobs" -n 20 clang-format -i || status=1
  if [[ -f ui/package.json ]]; then
    echo "== prettier --write"
    (cd ui && npx --no-install prettier --write --log-level warn "${ui_files[@]}") || status=1
    echo "== eslint --fix"
    (cd ui && npx --no-install eslint --fix .) || status=1
  fi
  ((status == 0)) && echo "lint --fix: done"
  exit $status
fi

echo "== clang-format"
cpp_files | xargs -0 -r -P "$jobs" -n 20 clang-format --dry-run --Werror 2>&1 |
  grep -E '^[^ ].*: (error|warning):' && status=1

echo "== layers"
layers=$(BUILD_DIR=$BUILD_DIR scripts/check-layers.sh ${AURVIK_LAYER_SYMBOLS:+--symbols}) ||
  { echo "$layers"; status=1; }

if [[ "$mode" != "--fast" ]]; then
  echo "== clang-tidy"
  if [[ ! -f "$BUILD_DIR/compile_commands.json" ]]; then
    echo "no $BUILD_DIR/compile_commands.json: build first (scripts/build.sh)"
    status=1
  else
    # The Linux build's translation units. platform/win32 is not among them (it
    # needs the Windows headers), nor are the fuzz targets (a clang build of
    # their own: BUILD_DIR=build-fuzz checks them from its database).
    python3 -c 'import json,sys; [print(e["file"]) for e in json.load(open(sys.argv[1])) if "/_deps/" not in e["file"] and "/generated/" not in e["file"]]' \
      "$BUILD_DIR/compile_commands.json" | sort -u |
      xargs -r -P "$jobs" -n 4 clang-tidy -p "$BUILD_DIR" --quiet 2>/dev/null |
      grep -E '^[^ ].*: (error|warning):' && status=1
  fi
fi

if [[ -f ui/package.json ]]; then
  echo "== prettier"
  # --list-different exits 1 when it lists files, 2 when it could not read one.
  unformatted=$(cd ui && npx --no-install prettier --list-different "${ui_files[@]}")
  code=$?
  [[ -n "$unformatted" ]] && sed 's|^|ui/|;s|$|: not formatted (scripts/lint.sh --fix)|' <<<"$unformatted"
  if ((code > 1)) || { ((code == 1)) && [[ -z "$unformatted" ]]; } || [[ -n "$unformatted" ]]; then
    status=1
  fi
  echo "== eslint"
  (cd ui && npx --no-install eslint .) || status=1
fi
((status == 0)) && echo "lint: clean"
exit $status
