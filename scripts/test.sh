#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test suite.
#
# The stages:
#   1. the builds side by side: the program (with the interface), the fuzz
#      build and the Windows build (those two at a lower priority);
#   2. once the program is built, ctest (all but the desktop tests, at
#      -j<cores>) with the interface's unit tests, its browser tests and the
#      lint beside it; the fuzz runs and the Windows tests under Wine join them,
#      at the lower priority, as soon as their own builds are done;
#   3. the desktop tests, which drive real windows through WebKitWebDriver,
#      on their own once everything else has ended.
# Each stage writes a log of its own (in $AURVIK_TEST_LOGS, by default
# build-logs/), printed when the stage ends: its tail when it passed, whole
# when it failed. The exit status is 1 when any stage failed.
#
# AURVIK_WINDOWS=0 leaves the Windows stages out, AURVIK_FUZZ_STAGE=0 the fuzz
# stages, AURVIK_LINT=0 the lint (scripts/lint.sh --fast: formatting and the
# interface's lint in check mode, so a change that drifts fails with the line).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
./scripts/install-deps.sh

BUILD_DIR=${BUILD_DIR:-build}
FUZZ_BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
LOG_DIR=${AURVIK_TEST_LOGS:-$root/build-logs}
TAIL_LINES=${AURVIK_TEST_TAIL:-40}
jobs=$(nproc)
rm -rf "$LOG_DIR"
mkdir -p "$LOG_DIR"
werror=()
[[ "${CI:-}" == "true" || "${AURVIK_WERROR:-}" == "1" ]] && werror+=(-DAURVIK_WERROR=ON)

# --- the stages -------------------------------------------------------------

stage_build() { ./scripts/build.sh; }

stage_ctest() {
  local status=0
  ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$jobs" -LE desktop || status=1
  # The crash suite's kill counts, one line a file.
  cat "$BUILD_DIR"/tests/crash/summary/*.txt 2>/dev/null || true
  return $status
}

# The fuzz targets need a build of their own: clang, with AddressSanitizer,
# UndefinedBehaviorSanitizer and libFuzzer. Each runs for a bounded time over
# its committed seed corpus.
stage_fuzzbuild() {
  cmake -S . -B "$FUZZ_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAURVIK_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${werror[@]+"${werror[@]}"}" >/dev/null
  cmake --build "$FUZZ_BUILD_DIR" -j "$jobs"
}
stage_fuzz() {
  local status=0
  # Half the cores: the Windows tests under Wine run beside the fuzzers.
  ctest --test-dir "$FUZZ_BUILD_DIR" -L fuzz --output-on-failure -j "$(((jobs + 1) / 2))" || status=1
  cat "$FUZZ_BUILD_DIR"/fuzz/*/summary.txt 2>/dev/null || true
  return $status
}

# The desktop tests drive real windows through WebKitWebDriver, whose answers a
# machine crowded by every other stage delays past their bounds: they run on
# their own.
#
# A test that failed because its page's web process died under it (the fixture
# lists those: a crash of the software GL driver, not of the program) runs once
# more, named here; any other failure stands.
stage_desktop() {
  local crashes="$BUILD_DIR/desktop-page-crashes.txt"
  rm -f "$crashes"
  ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$jobs" -L desktop && return 0
  local failed=() crashed=() name
  # ctest's names of parameterised cases carry "  # GetParam() = ..." after gtest's.
  mapfile -t failed < <(sed 's/^[0-9]*://; s/  # GetParam() = .*//' \
    "$BUILD_DIR/Testing/Temporary/LastTestsFailed.log" 2>/dev/null)
  ((${#failed[@]})) || return 1
  for name in "${failed[@]}"; do
    grep -qxF "$name" "$crashes" 2>/dev/null || return 1
    crashed+=("$name")
  done
  echo "== the page's web process ended under ${#crashed[@]} test(s); once more:"
  printf '   %s\n' "${crashed[@]}"
  local pattern
  pattern=$(printf '%s\n' "${crashed[@]}" | sed 's/[][\.*^$()+?{}|]/\\&/g' | paste -sd'|')
  rm -f "$crashes"
  ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$jobs" -L desktop -R "^($pattern)( |\$)"
}

stage_winbuild() { AURVIK_JOBS=$jobs ./scripts/test-windows.sh build; }
stage_windows() { ./scripts/test-windows.sh test; }

stage_vitest() { cd ui && npm test; }
stage_e2e() { cd ui && npm run e2e; }
stage_lint() { BUILD_DIR=$BUILD_DIR ./scripts/lint.sh --fast; }

has_ui() { [[ -f ui/package.json ]]; }
has_e2e() { has_ui && node -e 'process.exit(require("./ui/package.json").scripts?.e2e ? 0 : 1)'; }
want_lint() { [[ -x scripts/lint.sh && "${AURVIK_LINT:-}" != 0 ]]; }

# --- running them side by side ---------------------------------------------

declare -A stage_of   # pid -> stage
declare -A began      # stage -> seconds
declare -A took       # stage -> seconds
declare -A result     # stage -> passed / FAILED / skipped
order=()
status=0

start() { # stage [nice]: runs stage_<name> in the background into its log
  local name=$1 niceness=${2:-0}
  began[$name]=$SECONDS
  order+=("$name")
  if ((niceness)); then
    (renice -n $(($(nice) + niceness)) -p "$BASHPID" >/dev/null; "stage_$name") >"$LOG_DIR/$name.log" 2>&1 &
  else
    ("stage_$name") >"$LOG_DIR/$name.log" 2>&1 &
  fi
  stage_of[$!]=$name
  echo "-- $name started"
}

show() { # stage exit-code
  local name=$1 code=$2 log="$LOG_DIR/$1.log"
  took[$name]=$((SECONDS - began[$name]))
  if ((code == 0)); then
    result[$name]=passed
    echo "== $name: passed in ${took[$name]} s"
    local lines
    lines=$(wc -l <"$log")
    if ((lines > TAIL_LINES)); then
      echo "   ($((lines - TAIL_LINES)) lines before these in $log)"
      tail -n "$TAIL_LINES" "$log"
    else
      cat "$log"
    fi
  else
    result[$name]=FAILED
    status=1
    echo "== $name: FAILED (exit $code) in ${took[$name]} s"
    cat "$log"
  fi
  echo "== end of $name"
}

skip() { # stage reason
  order+=("$1")
  result[$1]="skipped ($2)"
}

# Waits for any stage to end and prints it; sets `ended` to its name.
wait_one() {
  local pid code=0
  wait -n -p pid || code=$?
  ended=${stage_of[$pid]}
  unset "stage_of[$pid]"
  show "$ended" "$code"
}

# Waits for every stage started.
wait_all() { while ((${#stage_of[@]})); do wait_one; done; }
passed() { [[ "${result[$1]:-}" == passed ]]; }
want_fuzz() { [[ "${AURVIK_FUZZ_STAGE:-1}" != 0 ]]; }
want_windows() { [[ -x scripts/test-windows.sh && "${AURVIK_WINDOWS:-1}" != 0 ]]; }

# 1. The builds. Each stage that a build unlocks starts as soon as that build
# has passed, so the tests of the program overlap the slower builds, which
# yield to them at their lower priority.
start build
if want_fuzz; then start fuzzbuild 10; else skip fuzzbuild "AURVIK_FUZZ_STAGE=0"; fi
if want_windows; then start winbuild 10; else skip winbuild "AURVIK_WINDOWS=0 or no scripts/test-windows.sh"; fi
while ((${#stage_of[@]})); do
  wait_one
  case "$ended" in
  build)
    if passed build; then
      # 2. The C++ suite with the interface's tests beside it.
      start ctest
      if has_ui; then
        start vitest
        if has_e2e; then start e2e; fi
      fi
      if want_lint; then start lint; else skip lint "AURVIK_LINT=0"; fi
    else
      skip ctest "no build"
    fi
    ;;
  fuzzbuild) if passed fuzzbuild; then start fuzz 10; fi ;;
  winbuild) if passed winbuild; then start windows 10; fi ;;
  esac
done

# 3. Alone: nothing else crowds the windows the desktop tests drive.
if passed build; then
  start desktop
  wait_all
fi

echo "== stages"
for name in "${order[@]}"; do
  printf '   %-9s %s%s\n' "$name" "${result[$name]}" "${took[$name]:+ in ${took[$name]} s}"
done
echo "   all in $SECONDS s"
exit $status
