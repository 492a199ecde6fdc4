#!/usr/bin/env bash
# Builds the interface (when present) and the C++ program into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
if [[ -f ui/package.json ]]; then
  (cd ui && npm ci --no-audit --no-fund --loglevel=error && npm run --silent build)
fi
extra=()
# clang when it is there (install-deps.sh installs it): with its precompiled
# headers the build takes about 40 % less CPU than with GCC, which reads the
# heavy headers again for every file. A build folder keeps the compiler it was
# made with; CXX=g++ makes one with GCC.
if [[ -z "${CXX:-}" ]] && command -v clang++ >/dev/null && [[ ! -f "$BUILD_DIR/CMakeCache.txt" ]]; then
  extra+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
fi
[[ "${CI:-}" == "true" || "${AURVIK_WERROR:-}" == "1" ]] && extra+=(-DAURVIK_WERROR=ON)
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]+"${extra[@]}"}" >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
