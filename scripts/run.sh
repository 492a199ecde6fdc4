#!/usr/bin/env bash
# Installs what is needed, builds the program and starts it on the default
# simulated machine (created on first use in ~/.local/share/aurvik/machine).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
exec build/bin/aurvik "$@"
