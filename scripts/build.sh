#!/usr/bin/env bash
# Builds the interface (when present) and the C++ program into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
if [[ -f ui/package.json ]]; then
  (cd ui && npm ci --no-audit --no-fund --loglevel=error && npm run --silent build)
fi
extra=()
[[ "${CI:-}" == "true" || "${AURVIK_WERROR:-}" == "1" ]] && extra+=(-DAURVIK_WERROR=ON)
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]+"${extra[@]}"}" >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
