#!/usr/bin/env bash
# Checks the layer order of the tree (the list of "## Layers" in
# docs/architecture.md): every include of every tracked C/C++ file, found
# through the include folders of BUILD_DIR's compile commands, and what each
# area's built objects leave undefined (nm). Prints each use that goes up, and
# each file in no area of the list, and fails when there is one; see
# scripts/check_layers.py. --symbols fails too when there are no objects to
# read (the lint stage of scripts/test.sh, which runs after the build).
exec python3 "$(dirname "$0")/check_layers.py" "$@"
