#!/usr/bin/env bash
# scripts/check-layers.sh over small trees of its own: the exit status and the
# places it names for each case, then over the project's own tree.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

layers='# Map

## Layers

1. `platform`: the seam
2. `common`: shared services
3. `low`: a feature area
4. `high`: another, above it
5. `context`, `desktop`: one layer of two folders

## Next
'
# case | exit status | a line the output must hold ("" for none) | file=include...
cases=(
  "clean|0||src/high/a.cpp=low/b.hpp src/low/b.cpp=common/c.hpp src/common/c.cpp=platform/p.hpp"
  "common-up|1|src/common/c.cpp:2: common includes high (\"high/a.hpp\")|src/common/c.cpp=high/a.hpp"
  "feature-up|1|src/low/b.cpp:2: low includes high|src/high/a.cpp=low/b.hpp src/low/b.cpp=high/a.hpp"
  "platform-up|1|platform/sim/x.cpp:2: platform includes common|platform/sim/x.cpp=common/c.hpp"
  "one-layer|0||src/desktop/w.cpp=context/k.hpp context/k.cpp=desktop/w.hpp"
  "entry-unlisted|1|entry/m.cpp:2: the folder \"entry\" is not in the layer list|entry/m.cpp=high/a.hpp"
  "no-list|1|layers: no layer list|src/low/b.cpp=common/c.hpp"
)
failed=0
for c in "${cases[@]}"; do
  IFS='|' read -r name want line files <<<"$c"
  tree="$work/$name"
  mkdir -p "$tree/scripts" "$tree/docs"
  cp "$root/scripts/check-layers.sh" "$tree/scripts/"
  if [[ "$name" == no-list ]]; then
    printf '# Map\n' >"$tree/docs/architecture.md"
  else
    printf '%s' "$layers" >"$tree/docs/architecture.md"
  fi
  for f in $files; do
    file=${f%%=*}
    mkdir -p "$tree/$(dirname "$file")"
    # Line 1 is the file's own header, so the include under test is line 2.
    printf '#include "%s"\n#include "%s"\n#include <vector>\n' "$(basename "$file")" "${f#*=}" >"$tree/$file"
  done
  git -C "$tree" init -q && git -C "$tree" add -A
  got=$(bash "$tree/scripts/check-layers.sh")
  status=$?
  if [[ "$status" != "$want" ]] || { [[ -n "$line" ]] && ! grep -qF -- "$line" <<<"$got"; }; then
    echo "FAILED $name: exit $status, wanted $want; output:"
    printf '%s\n' "$got"
    failed=$((failed + 1))
  else
    echo "ok $name"
  fi
done
if got=$("$root/scripts/check-layers.sh"); then
  echo "ok the project's tree"
else
  echo "FAILED the project's tree:"
  printf '%s\n' "$got"
  failed=$((failed + 1))
fi
echo "check-layers: $((${#cases[@]} + 1)) cases, $failed failed"
((failed == 0))
