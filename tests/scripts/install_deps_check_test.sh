#!/usr/bin/env bash
# scripts/install-deps.sh --check with stand-ins for node, npm and dotnet on a
# PATH of their own: each case's exit status, and the line it must say.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash=$(command -v bash)

# node --version | npm (1: there) | dotnet --list-sdks, versions by commas
# ("-": no dotnet, "": no SDK) | AURVIK_WINDOWS | exit status | a line the
# output must hold ("" for none)
cases=(
  "v20.19.0|1|8.0.404|1|0|"
  "v20.20.2|1|6.0.428,8.0.100|1|0|"
  "v22.13.0|1|10.0.401|1|0|"
  "v24.0.0|1|9.0.100|1|0|"
  "v20.18.3|1|8.0.404|1|1|Node.js with npm is needed, 20.19 or a later 20.x, 22.13 or a later 22.x, or 24 or newer; found: v20.18.3"
  "v21.7.3|1|8.0.404|1|1|found: v21.7.3"
  "v22.12.0|1|8.0.404|1|1|found: v22.12.0"
  "v23.11.0|1|8.0.404|1|1|found: v23.11.0"
  "v18.19.0|1|8.0.404|1|1|found: v18.19.0"
  "|1|8.0.404|1|1|found: no node"
  "v22.13.0|0|8.0.404|1|1|found: v22.13.0, no npm"
  "v22.13.0|1|6.0.428,7.0.410|1|1|the .NET SDK 8.0 or newer is needed to restore the WebView2 SDK for the Windows build; found: the .NET SDK 6.0.428 7.0.410"
  "v22.13.0|1||1|1|found: dotnet without an SDK"
  "v22.13.0|1|-|1|1|found: no dotnet"
  "v22.13.0|1|6.0.428|0|0|"
  "v21.7.3|1|-|1|1|found: no dotnet"
)
failed=0
n=0
for c in "${cases[@]}"; do
  IFS='|' read -r node npm sdks windows want line <<<"$c"
  n=$((n + 1))
  bin="$work/$n"
  mkdir -p "$bin"
  if [[ -n "$node" ]]; then
    printf '#!%s\necho %s\n' "$bash" "$node" >"$bin/node"
  fi
  if [[ "$npm" == 1 ]]; then
    printf '#!%s\necho 10.9.2\n' "$bash" >"$bin/npm"
  fi
  if [[ "$sdks" != - ]]; then
    {
      printf '#!%s\n[[ "$1" == --list-sdks ]] || exit 1\n' "$bash"
      IFS=, read -ra versions <<<"$sdks"
      for v in "${versions[@]}"; do printf 'echo "%s [/usr/share/dotnet/sdk]"\n' "$v"; done
    } >"$bin/dotnet"
  fi
  chmod +x "$bin"/* 2>/dev/null
  got=$(env -i PATH="$bin" AURVIK_WINDOWS="$windows" "$bash" "$root/scripts/install-deps.sh" --check 2>&1)
  status=$?
  if [[ "$status" != "$want" ]] || [[ -n "$line" && "$got" != *"$line"* ]] ||
    [[ -z "$line" && -n "$got" ]]; then
    echo "FAILED node ${node:-none}, npm $npm, dotnet '${sdks}', windows $windows: exit $status, wanted $want"
    printf '%s\n' "$got"
    failed=$((failed + 1))
  else
    echo "ok node ${node:-none}, npm $npm, dotnet '${sdks}', windows $windows: exit $status"
  fi
done
echo "install-deps check: ${#cases[@]} cases, $failed failed"
((failed == 0))
