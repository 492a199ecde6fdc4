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
if [[ -f ui/package.json ]]; then
  echo "== interface tests (vitest)"
  (cd ui && npm test) || status=1
  if node -e 'process.exit(require("./ui/package.json").scripts?.e2e ? 0 : 1)'; then
    echo "== interface browser tests (node --test, chromium)"
    (cd ui && npm run e2e) || status=1
  fi
fi
exit $status
