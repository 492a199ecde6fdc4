#!/usr/bin/env bash
# Builds the Windows program and its backend tests with mingw-w64, checks that
# the program imports only system DLLs, and runs the tests under wine64 in a
# fresh Wine prefix that it makes and removes. Prints the runner's closing line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${AURVIK_WINDOWS_BUILD:-$root/build-windows}
jobs=${AURVIK_JOBS:-3}
"$root/scripts/build-windows-deps.sh" "$out/deps"
cmake -S "$root" -B "$out/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DAURVIK_WINDOWS_DEPS="$out/deps" \
  -DAURVIK_WERROR="${AURVIK_WERROR:-OFF}" >/dev/null
cmake --build "$out/build" -j"$jobs" --target aurvik test_windows >/dev/null

# Only the system's own DLLs: the C++ runtime and threads are linked in.
system_dlls='^(kernel32|advapi32|shell32|ole32|user32|winmm|bcrypt|msvcrt|ws2_32|api-ms-win-.*)\.dll$'
for exe in "$out/build/bin/aurvik.exe" "$out/build/bin/test_windows.exe"; do
  while read -r dll; do
    if ! [[ "${dll,,}" =~ $system_dlls ]]; then
      echo "$(basename "$exe") imports $dll, which is not a system DLL" >&2
      exit 1
    fi
  done < <(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p')
done

wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
prefix=$(mktemp -d /tmp/aurvik-wine.XXXXXX)
cleanup() {
  WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
"$wine" wineboot -i >/dev/null 2>&1 || true
log="$prefix/test_windows.log"
status=0
"$wine" "$out/build/bin/test_windows.exe" --gtest_color=no >"$log" 2>&1 || status=$?
grep -E '^\[  (PASSED|FAILED) ' "$log" || true
if ((status != 0)); then
  cat "$log" >&2
  exit "$status"
fi
grep -E '^\[==========\] .* ran\.' "$log" | tail -1
