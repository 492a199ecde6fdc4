#!/usr/bin/env bash
# Builds the Windows program and its tests with mingw-w64, checks that the
# program imports only system DLLs, and runs the tests under wine64 in a fresh
# Wine prefix that it makes and removes (no display, no network). Prints what
# each step checked and the test runner's closing line.
#
#   scripts/test-windows.sh build   the library sources, the build and the
#                                   import check: compiles only, no Wine
#   scripts/test-windows.sh test    the tests and the benchmark under wine64,
#                                   over what the last build phase checked
#   scripts/test-windows.sh         both, one after the other
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${AURVIK_WINDOWS_BUILD:-$root/build-windows}
jobs=${AURVIK_JOBS:-$(nproc)}
phase=${1:-both}
case "$phase" in
build | test | both) ;;
*)
  echo "usage: $0 [build|test]" >&2
  exit 2
  ;;
esac
bin="$out/build/bin"
programs=(aurvik.exe test_windows.exe registry_bench_windows.exe audio_service_stand_in.exe
  aurvik_test_page.exe WebView2Loader.dll)
# Written by the build phase once its import check passed; the test phase
# runs only over a build that has one.
checked="$out/checked"
step_start=$SECONDS
step() { # what was done
  echo "windows: $1 ($((SECONDS - step_start)) s)"
  step_start=$SECONDS
}

# --- the desktop program (the Win32 + WebView2 shell) ------------------------
# aurvik.exe is a GUI-subsystem program (no console in any mode) and loads
# WebView2Loader.dll from beside it at run time, never as an import.
desktop_build_checks() {
  local exe
  for exe in "$bin/aurvik.exe" "$bin/aurvik_test_page.exe"; do
    # Read whole first: grep -q would end objdump early, failing the pipe.
    local headers
    headers=$(x86_64-w64-mingw32-objdump -p "$exe")
    if ! grep -q '^Subsystem.*(Windows GUI)' <<<"$headers"; then
      echo "$(basename "$exe") is not a GUI-subsystem program" >&2
      exit 1
    fi
  done
  if [[ ! -f "$bin/WebView2Loader.dll" ]]; then
    echo "WebView2Loader.dll is not beside aurvik.exe" >&2
    exit 1
  fi
  echo "windows: aurvik.exe is a GUI-subsystem program with WebView2Loader.dll beside it"
}

# The desktop tests need a display: an Xvfb of their own, started here and
# ended when they are done; every other test runs without one.
desktop_tests() {
  local log="$out/test_windows_desktop.log" status=0 display="" xvfb_pid tries
  # Xvfb picks a free display itself and writes its number once it takes
  # connections: two test commands on one machine never share one, where a
  # number chosen here from the lock files could be taken by the other run
  # between the look and the start.
  local display_file="$out/xvfb.display"
  rm -f "$display_file"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_file" >"$out/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for tries in $(seq 1 300); do
    # The whole line: the number and its newline.
    read -r display <"$display_file" && [[ "$display" =~ ^[0-9]+$ ]] && break
    display=""
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [[ -z "$display" ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    cat "$out/xvfb.log" >&2
    echo "windows: no display could be started for the desktop tests" >&2
    exit 1
  fi
  # A session of its own that knows the display: the one of the tests before
  # made its desktop without one, and Wine's windows live on that desktop.
  WINEPREFIX="$prefix" "$wineserver" -k 2>/dev/null || true
  WINEPREFIX="$prefix" "$wineserver" -w 2>/dev/null || true
  DISPLAY=":$display" "$wine" "$bin/test_windows.exe" --gtest_color=no \
    --gtest_filter='Desktop.*:DesktopPackage.*' \
    >"$log" 2>&1 || status=$?
  # The programs of this session end before its display does.
  WINEPREFIX="$prefix" "$wineserver" -k 2>/dev/null || true
  WINEPREFIX="$prefix" "$wineserver" -w 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  sed -i 's/\r$//' "$log"
  grep -E '^\[ +(OK|SKIPPED|FAILED) +\] [A-Za-z].* \([0-9]+ ms\)$' "$log" | sed 's/^/windows: /' || true
  if ((status != 0)); then
    cat "$log" >&2
    exit "$status"
  fi
  sed -n '/^\[==========\] .* ran\./,$p' "$log" | sed 's/^/windows: desktop: /'
}

build_phase() {
  rm -f "$checked"
  local werror=OFF
  [[ "${CI:-}" == "true" || "${AURVIK_WERROR:-}" == "1" ]] && werror=ON
  "$root/scripts/build-windows-deps.sh" "$out/deps"
  step "library sources from Debian's archive in $out/deps"
  # Optimised as the program ships, but without debug information, which
  # doubles the compile time of a build that is only tested.
  # The build's own output goes to a log, shown when it fails.
  local build_log="$out/build.log"
  if ! { cmake -S "$root" -B "$out/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DAURVIK_WINDOWS_DEPS="$out/deps" \
    -DAURVIK_WERROR="$werror" &&
    cmake --build "$out/build" -j"$jobs" --target aurvik test_windows registry_bench_windows aurvik_test_page; } \
    >"$build_log" 2>&1; then
    grep -E -B2 -A12 'FAILED|error' "$build_log" | head -80 >&2 || tail -40 "$build_log" >&2
    echo "windows: the build failed (whole log: $build_log)" >&2
    exit 1
  fi
  step "aurvik.exe, test_windows.exe and registry_bench_windows.exe built"

  # Only the system's own DLLs: the C++ runtime and threads are linked in.
  local system_dlls='^(kernel32|advapi32|shell32|ole32|user32|gdi32|winmm|bcrypt|msvcrt|ws2_32|api-ms-win-.*)\.dll$'
  local exe dll dlls
  for exe in "$bin/aurvik.exe" "$bin/aurvik_test_page.exe" "$bin/test_windows.exe"; do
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
  desktop_build_checks
  package_phase
  touch "$checked"
}

# ---- The Windows package ----
# The installer of this build, with the engine installer's stand-in in its
# place (a test build ships no engine); the tests install it under Wine.
package_dir="$out/package"
package_phase() {
  local built
  if ! built=$(cmake --build "$out/build" -j"$jobs" --target engine_installer_stand_in 2>&1); then
    echo "$built" | tail -40 >&2
    echo "windows: the engine installer's stand-in did not build" >&2
    exit 1
  fi
  rm -rf "$package_dir"
  local installer
  installer=$("$root/scripts/package-windows.sh" "$bin" "$bin/engine_installer_stand_in.exe" \
    "$package_dir")
  local loader="without WebView2Loader.dll (not in the build)"
  [[ -f "$bin/WebView2Loader.dll" ]] && loader="with WebView2Loader.dll"
  echo "windows: $(basename "$installer") built with NSIS, $loader"
}
# The installer the build phase made, as a Windows path for the tests.
export_package() {
  local found=("$package_dir"/Aurvik_*_x64-setup.exe)
  local installer=${found[0]}
  if [[ ! -f "$installer" ]]; then
    echo "windows: no installer in $package_dir: run scripts/test-windows.sh build first" >&2
    exit 1
  fi
  export AURVIK_TEST_INSTALLER="Z:${installer//\//\\}"
}

# The test phase runs apart from the build, so it says plainly when there is
# nothing it may run: no build, one that failed or is under way, or programs
# rebuilt since their imports were checked.
require_build() {
  local missing=() newer=() program
  for program in "${programs[@]}"; do
    if [[ ! -f "$bin/$program" ]]; then
      missing+=("$program")
    elif [[ -f "$checked" && "$bin/$program" -nt "$checked" ]]; then
      newer+=("$program")
    fi
  done
  local why=""
  if ((${#missing[@]})); then
    why="${missing[*]} missing in $bin"
  elif [[ ! -f "$checked" ]]; then
    why="the last build phase in $out did not finish"
  elif ((${#newer[@]})); then
    why="${newer[*]} rebuilt since the build phase checked them"
  fi
  if [[ -n "$why" ]]; then
    echo "windows: no checked Windows build to test: $why; run scripts/test-windows.sh build first" >&2
    exit 1
  fi
}

# ---- Audio under Wine: a PulseAudio null sink ----
# Wine has no sound card here; with a PulseAudio server that holds a null
# sink, Wine's WASAPI has a render endpoint (the sink) and a capture endpoint
# (its monitor, which gives back what was played). The server runs for this
# run alone: its own runtime folder and socket, no default modules, stopped
# when the tests end.
null_sink_pid=""
start_null_sink() {
  local dir="$out/pulse"
  rm -rf "$dir"
  mkdir -p "$dir"
  chmod 700 "$dir"
  HOME="$dir" XDG_RUNTIME_DIR="$dir" pulseaudio --daemonize=no --exit-idle-time=-1 -n \
    --use-pid-file=no --disable-shm=yes \
    --load="module-null-sink sink_name=aurvik_test_sink" \
    --load="module-native-protocol-unix socket=$dir/native auth-anonymous=1" \
    >"$dir/pulseaudio.log" 2>&1 &
  null_sink_pid=$!
  export PULSE_SERVER="unix:$dir/native" AURVIK_TEST_NULL_SINK=aurvik_test_sink
  local i
  for ((i = 0; i < 100; i++)); do
    if pactl list short sinks 2>/dev/null | grep -q aurvik_test_sink; then
      echo "windows: PulseAudio null sink aurvik_test_sink for Wine's audio (pid $null_sink_pid)"
      return 0
    fi
    kill -0 "$null_sink_pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$dir/pulseaudio.log" >&2
  echo "windows: the PulseAudio null sink did not start" >&2
  stop_null_sink
  exit 1
}
stop_null_sink() {
  if [[ -n "$null_sink_pid" ]]; then
    kill "$null_sink_pid" 2>/dev/null || true
    wait "$null_sink_pid" 2>/dev/null || true
    null_sink_pid=""
  fi
}

test_phase() {
  require_build
  # Global, as the clean-up at exit uses them.
  wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
  wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
  prefix=$(mktemp -d "$out/wine-prefix.XXXXXX")
  cleanup() {
    WINEPREFIX="$prefix" "$wineserver" -k 2>/dev/null || true
    WINEPREFIX="$prefix" "$wineserver" -w 2>/dev/null || true
    rm -rf "$prefix"
    stop_null_sink
  }
  trap cleanup EXIT
  unset DISPLAY WAYLAND_DISPLAY
  export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
  start_null_sink
  export_package
  # Wine's loader makes the prefix and boots it (wineboot --init, which starts
  # the service manager) before the first program run in it; `wineboot` alone
  # only waits for that. `wineboot -i` would boot it a second time in the same
  # session: two service managers then share the service pipes, and a service
  # started through one is told by the other that it does not exist.
  local boot_log="$out/wineboot.log"
  if ! "$wine" wineboot >"$boot_log" 2>&1; then
    cat "$boot_log" >&2
    echo "windows: wineboot could not make the prefix $prefix" >&2
    exit 1
  fi
  # Wine 8 tells a program it runs on Windows 7 unless its prefix says
  # otherwise, and the installer refuses every Windows older than 10: it runs
  # as on Windows 10, which the package tests change for one case.
  local installer_name=${AURVIK_TEST_INSTALLER##*\\}
  if ! "$wine" reg add "HKCU\\Software\\Wine\\AppDefaults\\$installer_name" /v Version /d win10 /f \
    >>"$boot_log" 2>&1; then
    cat "$boot_log" >&2
    echo "windows: the installer's Windows version could not be set in $prefix" >&2
    exit 1
  fi
  # The session that made the prefix ends before the tests begin their own: a
  # program started in the seconds it takes to end could meet a service
  # manager on its way out.
  if ! timeout 120 "$wineserver" -w; then
    echo "windows: the Wine session that made the prefix did not end within 120 s" >&2
    exit 1
  fi
  step "fresh Wine prefix $prefix"

  local log="$out/test_windows.log" status=0
  "$wine" "$bin/test_windows.exe" --gtest_color=no --gtest_filter='-Desktop.*:DesktopPackage.*' \
    >"$log" 2>&1 ||
    status=$?
  # The runner's lines end in CR LF under Wine's console.
  sed -i 's/\r$//' "$log"
  # Each test with its outcome, then the runner's closing lines.
  grep -E '^\[ +(OK|SKIPPED|FAILED) +\] [A-Za-z].* \([0-9]+ ms\)$' "$log" | sed 's/^/windows: /' || true
  # The audio tests' figures (callbacks per second of the program's clock).
  grep '^audio: ' "$log" | sed 's/^/windows: /' || true
  if ((status != 0)); then
    cat "$log" >&2
    exit "$status"
  fi
  step "test_windows.exe under wine64"
  desktop_tests
  step "the desktop program's tests under wine64 and Xvfb"

  # The benchmark: the Windows backend's registry under Wine, beside the
  # simulated registry's figures when the Linux build is there.
  "$wine" "$bin/registry_bench_windows.exe" | tr -d '\r' | sed 's/^/windows: /'
  local linux_build=${BUILD_DIR:-build}
  [[ "$linux_build" == /* ]] || linux_build="$root/$linux_build"
  local linux_bench="$linux_build/bin/registry_bench"
  [[ -x "$linux_bench" ]] && "$linux_bench" | sed 's/^/windows: simulated /'
  step "registry benchmark under wine64"
  sed -n '/^\[==========\] .* ran\./,$p' "$log"
}

case "$phase" in
build) build_phase ;;
test) test_phase ;;
both)
  build_phase
  test_phase
  ;;
esac
