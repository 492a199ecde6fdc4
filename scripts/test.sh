#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}
status=0
echo "== C++ tests (ctest)"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" || status=1
# The fuzz targets need a build of their own: clang, with AddressSanitizer,
# UndefinedBehaviorSanitizer and libFuzzer. Each runs for a bounded time over
# its committed seed corpus.
FUZZ_BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
echo "== fuzz targets (libFuzzer, ASan + UBSan, ctest label fuzz)"
fuzz_extra=()
[[ "${CI:-}" == "true" || "${AURVIK_WERROR:-}" == "1" ]] && fuzz_extra+=(-DAURVIK_WERROR=ON)
if cmake -S . -B "$FUZZ_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAURVIK_FUZZ=ON \
     -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${fuzz_extra[@]+"${fuzz_extra[@]}"}" >/dev/null &&
   cmake --build "$FUZZ_BUILD_DIR" -j "$(nproc)"; then
  ctest --test-dir "$FUZZ_BUILD_DIR" -L fuzz --output-on-failure -j "$(nproc)" || status=1
  cat "$FUZZ_BUILD_DIR"/fuzz/*/summary.txt 2>/dev/null || true
else
  status=1
fi
if [[ -f ui/package.json ]]; then
  echo "== interface tests (vitest)"
  (cd ui && npm test) || status=1
  if node -e 'process.exit(require("./ui/package.json").scripts?.e2e ? 0 : 1)'; then
    echo "== interface browser tests (node --test, chromium)"
    (cd ui && npm run e2e) || status=1
  fi
fi
exit $status
