#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test suite.
#
# The stages:
#   1. the interface (scripts/build.sh ui), with the Windows build and the fuzz
#      build beside it;
#   2. once the interface is built, the program (scripts/build.sh program), and
#      beside it the interface's unit tests, its browser tests and the lint,
#      which need only the interface;
#   3. once the program is built, ctest (all but the desktop tests, at
#      -j<cores>); the fuzz runs and the Windows tests under Wine start as soon
#      as their own builds are done;
#   4. the desktop tests, which drive real windows through WebKitWebDriver,
#      once no other test stage runs at the normal priority.
# The priorities decide what a small machine does first. The program's build,
# which ctest and the desktop tests wait for, runs at the normal priority, as
# do they; the Windows and fuzz builds, which only their own tests wait for, at
# 15; vitest and the lint at 5; the fuzz runs, the Windows tests and the
# browser tests at 10 (the browser tests' chromium composites frames as fast
# as it is let: a lower priority costs them frames, not time, as they judge by
# the page's clock). Only the builds and the fuzz runs take a place: on a
# machine of fewer than 6 cores, fewer of them run at once (3 on 4 or 5 cores,
# 2 on fewer; AURVIK_STAGES sets the number, 0 for no limit); a stage that
# needs a place waits for one, and the tests of a finished build go before the
# builds still waiting.
# Each stage writes a log of its own (in $AURVIK_TEST_LOGS, by default
# build-logs/), printed when the stage ends: its tail when it passed, whole
# when it failed, with the time it took and the CPU time it used. The exit
# status is 1 when any stage failed.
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

stage_ui() { ./scripts/build.sh ui; }
stage_build() { ./scripts/build.sh program; }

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
# machine crowded by the other tests delays past their bounds: they run apart
# from every stage at the normal priority (the builds' and fuzz runs' lower one
# yields to them).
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
# Run by root, chromium raises its display and GPU threads to nice -8, above
# the builds beside it, and its software GL then takes both cores of a small
# machine. Without the right to raise a priority, they stay at the stage's.
stage_e2e() {
  export AURVIK_CHROMIUM_BINARY=${AURVIK_CHROMIUM:-/usr/bin/chromium}
  export AURVIK_CHROMIUM=$root/scripts/chromium-at-our-priority.sh
  cd ui
  if ((EUID == 0)) && command -v setpriv >/dev/null; then
    setpriv --bounding-set -sys_nice npm run e2e
  else
    npm run e2e
  fi
}
stage_lint() { BUILD_DIR=$BUILD_DIR ./scripts/lint.sh --fast; }

has_ui() { [[ -f ui/package.json ]]; }
has_e2e() { has_ui && node -e 'process.exit(require("./ui/package.json").scripts?.e2e ? 0 : 1)'; }
want_lint() { [[ -x scripts/lint.sh && "${AURVIK_LINT:-}" != 0 ]]; }

# --- running them side by side ---------------------------------------------

declare -A stage_of=() # pid -> stage
declare -A kind_of=()  # running stage -> place / free / apart
declare -A nice_of=()  # running stage -> niceness added
declare -A began       # stage -> seconds
declare -A took        # stage -> seconds
declare -A cpu         # stage -> CPU seconds (user + system) of its processes
declare -A result      # stage -> passed / FAILED / skipped
order=()
status=0

# The priorities (niceness added to the test command's own). The program's
# build is what most stages wait for: it runs at the normal priority, with
# ctest and the desktop tests after it.
NICE_BUILDS=15 # the Windows and fuzz builds: only their own tests wait for them
NICE_RUNS=10   # the fuzz runs and the Windows tests under Wine
NICE_SHORT=5   # vitest and the lint: short, and nothing waits for them
# The browser tests: their chromium composites frames as fast as it gets the
# cores, four pages at once, so at the build's priority it took half of a
# 2-core machine and the build crawled. Below it, the pages draw fewer frames,
# and the tests, which judge by the page's clock, wait as long as before.
NICE_PAGES=10

# How many stages that take a place run at once; 0: no limit.
max_running=${AURVIK_STAGES:-}
if [[ -z "$max_running" ]]; then
  if ((jobs >= 6)); then
    max_running=0
  elif ((jobs >= 4)); then
    max_running=3
  else
    max_running=2
  fi
fi
# "stage niceness kind", in the order they start. The kinds: a place (the
# builds and the fuzz runs, which use the cores they get), free (a test stage
# that mostly waits: it starts at once), apart (starts once no other stage at
# the normal priority runs, and none of those starts beside it).
queued=()

# The seconds of bash's `times` (user and system time of the stage's shell,
# then of its children), summed: "0m0.1s 0m0.2s" "1m2.5s 0m3.1s" -> 66.
cpu_seconds() {
  [[ -s "$1" ]] || return 0
  awk '{ for (i = 1; i <= NF; i++) { split($i, p, "m"); s += p[1] * 60 + p[2] } }
       END { printf "%d", s + 0.5 }' "$1"
}

start() { # stage niceness kind: runs stage_<name> in the background into its log
  local name=$1 niceness=$2 kind=$3
  began[$name]=$SECONDS
  order+=("$name")
  # The CPU time of every process of the stage, once it ends (also by set -e).
  local times_file="$LOG_DIR/.$name.times"
  if ((niceness)); then
    (
      trap 'times >"$times_file"' EXIT
      renice -n $(($(nice) + niceness)) -p "$BASHPID" >/dev/null
      "stage_$name"
    ) >"$LOG_DIR/$name.log" 2>&1 &
  else
    (
      trap 'times >"$times_file"' EXIT
      "stage_$name"
    ) >"$LOG_DIR/$name.log" 2>&1 &
  fi
  stage_of[$!]=$name
  kind_of[$name]=$kind
  nice_of[$name]=$niceness
  if ((niceness)); then echo "-- $name started (nice +$niceness)"; else echo "-- $name started"; fi
}

# queue stage niceness kind: starts it when it may; queue_first: before the
# stages already waiting.
queue() { queued+=("$1 $2 $3"); }
queue_first() { queued=("$1 $2 $3" "${queued[@]+"${queued[@]}"}"); }

running_count() { # kind [niceness]: how many running stages are of that kind (and niceness)
  local name n=0
  for name in "${stage_of[@]}"; do
    [[ "${kind_of[$name]}" == "$1" ]] || continue
    [[ -z "${2:-}" || "${nice_of[$name]}" == "$2" ]] && n=$((n + 1))
  done
  echo "$n"
}
# Whether a stage at the normal priority runs or waits, besides `except`.
normal_pending() { # except
  local name entry
  for name in "${stage_of[@]}"; do
    [[ "$name" != "$1" && "${nice_of[$name]}" == 0 ]] && return 0
  done
  for entry in "${queued[@]+"${queued[@]}"}"; do
    read -r name entry <<<"$entry"
    [[ "$name" != "$1" && "${entry%% *}" == 0 ]] && return 0
  done
  return 1
}
may_start() { # stage niceness kind
  if ((${2} == 0)) && (($(running_count apart))); then return 1; fi
  case "$3" in
  place) ((max_running == 0 || $(running_count place) < max_running)) ;;
  free) true ;;
  apart) ! normal_pending "$1" ;;
  esac
}
start_queued() {
  local entry name niceness kind waiting=()
  for entry in "${queued[@]+"${queued[@]}"}"; do
    read -r name niceness kind <<<"$entry"
    if may_start "$name" "$niceness" "$kind"; then
      start "$name" "$niceness" "$kind"
    else
      waiting+=("$entry")
    fi
  done
  queued=("${waiting[@]+"${waiting[@]}"}")
}

show() { # stage exit-code
  local name=$1 code=$2 log="$LOG_DIR/$1.log"
  took[$name]=$((SECONDS - began[$name]))
  cpu[$name]=$(cpu_seconds "$LOG_DIR/.$name.times")
  rm -f "$LOG_DIR/.$name.times"
  if ((code == 0)); then
    result[$name]=passed
    echo "== $name: passed in ${took[$name]} s (CPU ${cpu[$name]:-?} s)"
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
    echo "== $name: FAILED (exit $code) in ${took[$name]} s (CPU ${cpu[$name]:-?} s)"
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
  unset "stage_of[$pid]" "kind_of[$ended]" "nice_of[$ended]"
  show "$ended" "$code"
}

passed() { [[ "${result[$1]:-}" == passed ]]; }
want_fuzz() { [[ "${AURVIK_FUZZ_STAGE:-1}" != 0 ]]; }
want_windows() { [[ -x scripts/test-windows.sh && "${AURVIK_WINDOWS:-1}" != 0 ]]; }

# What a build unlocks, once it has passed.
after_ui() {
  queue_first build 0 place
  if want_lint; then queue lint "$NICE_SHORT" free; else skip lint "AURVIK_LINT=0"; fi
  if has_e2e; then queue e2e "$NICE_PAGES" free; fi
  queue vitest "$NICE_SHORT" free
}
after_build() {
  queue_first ctest 0 free
  queue desktop 0 apart
}

# The builds. Each stage that a build unlocks starts as soon as that build has
# passed, so the tests overlap the slower builds, which yield to them at their
# lower priority. The Windows build (the longest) starts at once.
if has_ui; then
  queue ui 0 place
else
  queue build 0 place
  if want_lint; then queue lint "$NICE_SHORT" free; else skip lint "AURVIK_LINT=0"; fi
fi
if want_windows; then queue winbuild "$NICE_BUILDS" place; else skip winbuild "AURVIK_WINDOWS=0 or no scripts/test-windows.sh"; fi
if want_fuzz; then queue fuzzbuild "$NICE_BUILDS" place; else skip fuzzbuild "AURVIK_FUZZ_STAGE=0"; fi
start_queued
while ((${#stage_of[@]})); do
  wait_one
  case "$ended" in
  ui) if passed ui; then after_ui; else skip build "the interface did not build"; fi ;;
  build) if passed build; then after_build; else skip ctest "no build"; fi ;;
  fuzzbuild) if passed fuzzbuild; then queue_first fuzz "$NICE_RUNS" place; fi ;;
  winbuild) if passed winbuild; then queue_first windows "$NICE_RUNS" free; fi ;;
  esac
  start_queued
done

echo "== stages"
for name in "${order[@]}"; do
  printf '   %-9s %s%s%s\n' "$name" "${result[$name]}" "${took[$name]:+ in ${took[$name]} s}" \
    "${cpu[$name]:+, CPU ${cpu[$name]} s}"
done
total_cpu=0
for name in "${!cpu[@]}"; do total_cpu=$((total_cpu + ${cpu[$name]:-0})); done
echo "   all in $SECONDS s, CPU $total_cpu s, $(nproc) cores"
exit $status
