#!/usr/bin/env bash
# scripts/check-layers.sh over small trees of its own: the exit status and the
# places it names for each case, then over the project's own tree and build
# (BUILD_DIR, as ctest gives it).
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cxx=${CXX:-c++}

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
# Each file's line 1 includes its own header; line 2 the include under test,
# quoted, or angled when it is written <...>. Every included file is made:
# under src/ when its first folder is an area there, else from the top.
# A case whose name ends in "-built" is compiled (its compile commands give
# src/high as an include folder), and its objects' symbols read.
cases=(
  "clean|0||src/high/a.cpp=low/b.hpp src/low/b.cpp=common/c.hpp src/common/c.cpp=platform/p.hpp"
  "common-up|1|src/common/c.cpp:2: common includes high (\"high/a.hpp\": src/high/a.hpp)|src/common/c.cpp=high/a.hpp"
  "feature-up|1|src/low/b.cpp:2: low includes high|src/high/a.cpp=low/b.hpp src/low/b.cpp=high/a.hpp"
  "angled-up|1|src/low/b.cpp:2: low includes high|src/low/b.cpp=<high/a.hpp>"
  "platform-up|1|platform/sim/x.cpp:2: platform includes common|platform/sim/x.cpp=common/c.hpp"
  "one-layer|0||src/desktop/w.cpp=context/k.hpp context/k.cpp=desktop/w.hpp"
  "entry-unlisted|1|entry/m.cpp:1: the folder \"entry\" is in no area of the layer list|entry/m.cpp=high/a.hpp"
  "src-unlisted|1|src/other/o.cpp:1: the folder \"src/other\" is in no area|src/other/o.cpp=common/c.hpp"
  "no-list|1|layers: no layer list|src/low/b.cpp=common/c.hpp"
  "through-folder-built|1|src/low/b.cpp:2: low includes high (\"a.hpp\": src/high/a.hpp)|src/low/b.cpp=a.hpp src/high/a.cpp=low/b.hpp"
  "call-up-built|1|low uses high_call(), defined only by high, a layer above it|src/low/b.cpp=common/c.hpp src/high/a.cpp=low/b.hpp"
  "call-down-built|0||src/low/b.cpp=common/c.hpp src/high/a.cpp=low/b.hpp"
)
failed=0
for c in "${cases[@]}"; do
  IFS='|' read -r name want line files <<<"$c"
  tree="$work/$name"
  mkdir -p "$tree/scripts" "$tree/docs" "$tree/platform" "$tree/context"
  mkdir -p "$tree/src/common" "$tree/src/low" "$tree/src/high" "$tree/src/desktop"
  cp "$root/scripts/check-layers.sh" "$root/scripts/check_layers.py" "$tree/scripts/"
  if [[ "$name" == no-list ]]; then
    printf '# Map\n' >"$tree/docs/architecture.md"
  else
    printf '%s' "$layers" >"$tree/docs/architecture.md"
  fi
  for f in $files; do
    file=${f%%=*} inc=${f#*=}
    mkdir -p "$tree/$(dirname "$file")"
    own=$(basename "${file%.*}").hpp
    touch "$tree/$(dirname "$file")/$own"
    if [[ "$inc" == \<*\> ]]; then inc=${inc#<} inc=${inc%>} form="<$inc>"; else form="\"$inc\""; fi
    top=${inc%%/*}
    if [[ "$inc" != */* ]]; then made="src/high/$inc"; elif [[ -d "$tree/src/$top" ]]; then made="src/$inc"; else made="$inc"; fi
    mkdir -p "$tree/$(dirname "$made")" && touch "$tree/$made"
    printf '#include "%s"\n#include %s\n#include <vector>\n' "$own" "$form" >"$tree/$file"
  done
  if [[ "$name" == *-built ]]; then
    # The one function each feature area defines, and the calls between them.
    if [[ "$name" == call-up-built ]]; then
      printf 'int high_call();\nint low_call() { return high_call(); }\n' >>"$tree/src/low/b.cpp"
      printf 'int high_call() { return 2; }\n' >>"$tree/src/high/a.cpp"
    else
      printf 'int low_call() { return 1; }\n' >>"$tree/src/low/b.cpp"
      printf 'int low_call();\nint high_call() { return low_call(); }\n' >>"$tree/src/high/a.cpp"
    fi
    mkdir -p "$tree/build"
    entries=()
    for src in src/low/b.cpp src/high/a.cpp; do
      obj="build/${src//\//_}.o"
      command="$cxx -I$tree/src/high -I$tree/src -o $obj -c $tree/$src"
      (cd "$tree" && $command) || echo "FAILED $name: $src does not compile"
      entries+=("{\"directory\": \"$tree\", \"file\": \"$tree/$src\", \"command\": \"$command\"}")
    done
    (IFS=,; printf '[%s]\n' "${entries[*]}") >"$tree/build/compile_commands.json"
  fi
  printf 'build/\n' >"$tree/.gitignore"
  git -C "$tree" init -q && git -C "$tree" add -A
  got=$(BUILD_DIR=build bash "$tree/scripts/check-layers.sh")
  status=$?
  if [[ "$status" != "$want" ]] || { [[ -n "$line" ]] && ! grep -qF -- "$line" <<<"$got"; }; then
    echo "FAILED $name: exit $status, wanted $want; output:"
    printf '%s\n' "$got"
    failed=$((failed + 1))
  else
    echo "ok $name"
  fi
done
if got=$(BUILD_DIR=${BUILD_DIR:-build} "$root/scripts/check-layers.sh" --symbols); then
  echo "ok the project's tree"
else
  echo "FAILED the project's tree:"
  printf '%s\n' "$got"
  failed=$((failed + 1))
fi
echo "check-layers: $((${#cases[@]} + 1)) cases, $failed failed"
((failed == 0))
