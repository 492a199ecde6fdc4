#!/usr/bin/env bash
# Builds the Windows program and its tests with mingw-w64, checks that the
# program imports only system DLLs, and runs the tests under wine64 in a fresh
# Wine prefix that it makes and removes (no display, no network). Prints what
# each step checked and the test runner's closing line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${AURVIK_WINDOWS_BUILD:-$root/build-windows}
jobs=${AURVIK_JOBS:-$(nproc)}
werror=OFF
[[ "${CI:-}" == "true" || "${AURVIK_WERROR:-}" == "1" ]] && werror=ON
step_start=$SECONDS
step() { # what was done
  echo "windows: $1 ($((SECONDS - step_start)) s)"
  step_start=$SECONDS
}

"$root/scripts/build-windows-deps.sh" "$out/deps"
step "library sources from Debian's archive in $out/deps"
# Optimised as the program ships, but without debug information, which
# doubles the compile time of a build that is only tested.
# The build's own output goes to a log, shown when it fails.
build_log="$out/build.log"
if ! { cmake -S "$root" -B "$out/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DAURVIK_WINDOWS_DEPS="$out/deps" \
  -DAURVIK_WERROR="$werror" &&
  cmake --build "$out/build" -j"$jobs" --target aurvik test_windows registry_bench_windows; } \
  >"$build_log" 2>&1; then
  grep -E -B2 -A12 'FAILED|error' "$build_log" | head -80 >&2 || tail -40 "$build_log" >&2
  echo "windows: the build failed (whole log: $build_log)" >&2
  exit 1
fi
step "aurvik.exe, test_windows.exe and registry_bench_windows.exe built"

# Only the system's own DLLs: the C++ runtime and threads are linked in.
system_dlls='^(kernel32|advapi32|shell32|ole32|user32|winmm|bcrypt|msvcrt|ws2_32|api-ms-win-.*)\.dll$'
for exe in "$out/build/bin/aurvik.exe" "$out/build/bin/test_windows.exe"; do
  dlls=()
  while read -r dll; do
    if ! [[ "${dll,,}" =~ $system_dlls ]]; then
      echo "$(basename "$exe") imports $dll, which is not a system DLL" >&2
      exit 1
    fi
    dlls+=("$dll")
  done < <(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p')
  echo "windows: $(basename "$exe") imports only system DLLs: ${dlls[*]}"
done

wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
prefix=$(mktemp -d "$out/wine-prefix.XXXXXX")
cleanup() {
  WINEPREFIX="$prefix" "$wineserver" -k 2>/dev/null || true
  WINEPREFIX="$prefix" "$wineserver" -w 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT
unset DISPLAY WAYLAND_DISPLAY
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
"$wine" wineboot -i >/dev/null 2>&1 || true
step "fresh Wine prefix $prefix"

log="$prefix/test_windows.log"
status=0
"$wine" "$out/build/bin/test_windows.exe" --gtest_color=no >"$log" 2>&1 || status=$?
# Each test with its outcome, then the runner's closing lines.
grep -E '^\[ +(OK|SKIPPED|FAILED) +\] [A-Za-z].* \([0-9]+ ms\)$' "$log" | sed 's/^/windows: /' || true
if ((status != 0)); then
  cat "$log" >&2
  exit "$status"
fi
step "test_windows.exe under wine64"

# The benchmark: the Windows backend's registry under Wine, beside the
# simulated registry's figures when the Linux build is there.
"$wine" "$out/build/bin/registry_bench_windows.exe" | tr -d '\r' | sed 's/^/windows: /'
linux_build=${BUILD_DIR:-build}
[[ "$linux_build" == /* ]] || linux_build="$root/$linux_build"
linux_bench="$linux_build/bin/registry_bench"
[[ -x "$linux_bench" ]] && "$linux_bench" | sed 's/^/windows: simulated /'
step "registry benchmark under wine64"
sed -n '/^\[==========\] .* ran\./,$p' "$log"
