#!/usr/bin/env bash
# scripts/deb-src-entries.sh over sample apt folders: each case's output must
# be its expected file byte for byte, with the exit status given.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
fixtures="$root/tests/fixtures/apt"
# case folder | release | exit status
cases=(
  "mirror-one-line bookworm 0"  # one-line entries of a mirror, options kept
  "proxy-deb822 bookworm 0"     # deb822 through a proxy, an embedded key
  "proxy-deb822 trixie 1"       # no entry serves another release
  "nothing-serves bookworm 1"   # only a third-party archive
)
failed=0
for c in "${cases[@]}"; do
  read -r name release want <<<"$c"
  got=$("$root/scripts/deb-src-entries.sh" "$fixtures/$name" "$release")
  status=$?
  expected=""
  [[ "$want" == 0 ]] && expected=$(cat "$fixtures/$name/expected")
  if [[ "$status" != "$want" || "$got" != "$expected" ]]; then
    echo "FAILED $name ($release): exit $status, wanted $want"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$got")
    failed=$((failed + 1))
  else
    echo "ok $name ($release)"
  fi
done
echo "deb-src entries: ${#cases[@]} cases, $failed failed"
((failed == 0))
