#!/usr/bin/env bash
# Runs the whole test command several times in a row while every core is kept busy
# by stress-ng, to show that no test leans on an idle machine.
# Usage: scripts/stress-test.sh [RUNS] (default 3). Not part of CI.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
if ! command -v stress-ng >/dev/null; then
  SUDO=""; [[ $(id -u) -eq 0 ]] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends stress-ng
fi
stress-ng --cpu "$(nproc)" --quiet &
stress=$!
trap 'kill "$stress" 2>/dev/null; wait "$stress" 2>/dev/null || true' EXIT
failed=0
for ((i = 1; i <= runs; i++)); do
  echo "== run $i of $runs, with $(nproc) busy cores"
  if ./scripts/test.sh; then echo "== run $i: green"; else echo "== run $i: FAILED"; failed=1; fi
done
exit $failed
