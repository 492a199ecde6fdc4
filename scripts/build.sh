#!/usr/bin/env bash
# Builds the interface (when present) and the C++ program into build/.
#   scripts/build.sh ui       only the interface (ui/dist)
#   scripts/build.sh program  only the program, around the interface built before
# The test command builds them as two stages: the browser tests need only the
# interface, and start without waiting for the program.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
what=${1:-all}
case "$what" in all | ui | program) ;; *)
  echo "usage: scripts/build.sh [ui | program]" >&2
  exit 2
  ;;
esac
if [[ -f ui/package.json && "$what" != program ]]; then
  (cd ui && npm ci --no-audit --no-fund --loglevel=error && npm run --silent build)
fi
[[ "$what" == ui ]] && exit 0
extra=()
[[ "${CI:-}" == "true" || "${AURVIK_WERROR:-}" == "1" ]] && extra+=(-DAURVIK_WERROR=ON)
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]+"${extra[@]}"}" >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
