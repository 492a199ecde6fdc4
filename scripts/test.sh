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
# On a machine of fewer than 6 cores, fewer stages run at once (3 on 4 or 5
# cores, 2 on fewer; AURVIK_STAGES sets the number, 0 for no limit): a stage
# waits for a free place, and the tests of a finished build go before the
# builds still waiting. Side by side on 2 cores, each would only slow the
# others down and crowd the tests past their bounds.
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
#
# One job for each of the tests' three lanes (tests/desktop/CMakeLists.txt), even
# on two cores: their tests wait on the program more than they draw.
stage_desktop() {
  local crashes="$BUILD_DIR/desktop-page-crashes.txt" lanes=3
  rm -f "$crashes"
  ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$lanes" -L desktop && return 0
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
  ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$lanes" -L desktop -R "^($pattern)( |\$)"
}

stage_winbuild() { AURVIK_JOBS=$jobs ./scripts/test-windows.sh build; }
stage_windows() { ./scripts/test-windows.sh test; }

# `npm test` checks the types first, with the same tsconfig.json as the
# interface's build (`npm run build`), which the build stage has already run.
stage_vitest() { cd ui && npx --no-install vitest run; }
stage_e2e() { cd ui && npm run e2e; }
# After the build: the layer check reads the objects' symbols too.
stage_lint() { BUILD_DIR=$BUILD_DIR AURVIK_LAYER_SYMBOLS=1 ./scripts/lint.sh --fast; }

has_ui() { [[ -f ui/package.json ]]; }
has_e2e() { has_ui && node -e 'process.exit(require("./ui/package.json").scripts?.e2e ? 0 : 1)'; }
want_lint() { [[ -x scripts/lint.sh && "${AURVIK_LINT:-}" != 0 ]]; }

# --- running them side by side ---------------------------------------------

declare -A stage_of=() # pid -> stage
declare -A began      # stage -> seconds
declare -A took       # stage -> seconds
declare -A cpu        # stage -> CPU seconds (user + system) of its processes
declare -A result     # stage -> passed / FAILED / skipped
order=()
status=0

# How many stages run at once; 0: no limit.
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
queued=() # "stage niceness", in the order they start

# The seconds of bash's `times` (user and system time of the stage's shell,
# then of its children), summed: "0m0.1s 0m0.2s" "1m2.5s 0m3.1s" -> 66.
cpu_seconds() {
  [[ -s "$1" ]] || return 0
  awk '{ for (i = 1; i <= NF; i++) { split($i, p, "m"); s += p[1] * 60 + p[2] } }
       END { printf "%d", s + 0.5 }' "$1"
}

# Where this run may make cgroups (root, with a cgroup2 hierarchy mounted),
# each stage runs in one of its own, and its CPU time is read from there: it
# then counts the processes that leave the stage's process tree too (the
# browsers' renderers, WebKit's web processes, wineserver), which `times`
# never sees. Elsewhere `times` it is.
cgroups=""
cgroup_mount=$(awk '$3 == "cgroup2" { print $2; exit }' /proc/mounts 2>/dev/null || true)
if [[ -n "$cgroup_mount" ]] && mkdir "$cgroup_mount/aurvik-test-$$" 2>/dev/null; then
  cgroups="$cgroup_mount/aurvik-test-$$"
fi
cpu_of_cgroup() { # folder
  awk '$1 == "usage_usec" { printf "%d", $2 / 1e6 + 0.5 }' "$1/cpu.stat" 2>/dev/null
}
remove_cgroups() {
  [[ -n "$cgroups" ]] || return 0
  local group pid
  for group in "$cgroups"/*/ "$cgroups"; do
    [[ -d "$group" ]] || continue
    # What still runs there (a lingering server) goes back to the top.
    while read -r pid; do echo "$pid" >"$cgroup_mount/cgroup.procs" 2>/dev/null || true; done \
      <"$group/cgroup.procs"
    rmdir "$group" 2>/dev/null || true
  done
}
trap remove_cgroups EXIT

start() { # stage [nice]: runs stage_<name> in the background into its log
  local name=$1 niceness=${2:-0}
  began[$name]=$SECONDS
  order+=("$name")
  # The CPU time of every process of the stage, once it ends (also by set -e).
  local times_file="$LOG_DIR/.$name.times" group=""
  if [[ -n "$cgroups" ]] && mkdir "$cgroups/$name" 2>/dev/null; then group="$cgroups/$name"; fi
  (
    trap 'times >"$times_file"' EXIT
    [[ -z "$group" ]] || echo "$BASHPID" >"$group/cgroup.procs" 2>/dev/null || true
    ((niceness == 0)) || renice -n $(($(nice) + niceness)) -p "$BASHPID" >/dev/null
    "stage_$name"
  ) >"$LOG_DIR/$name.log" 2>&1 &
  stage_of[$!]=$name
  echo "-- $name started"
}

# queue stage [nice]: starts it when a place is free; queue_first: before the
# stages already waiting.
queue() { queued+=("$1 ${2:-0}"); }
queue_first() { queued=("$1 ${2:-0}" "${queued[@]+"${queued[@]}"}"); }
start_queued() {
  while ((${#queued[@]})) && ((max_running == 0 || ${#stage_of[@]} < max_running)); do
    local next=${queued[0]}
    queued=("${queued[@]:1}")
    # shellcheck disable=SC2086 # "stage niceness"
    start $next
  done
}

show() { # stage exit-code
  local name=$1 code=$2 log="$LOG_DIR/$1.log"
  took[$name]=$((SECONDS - began[$name]))
  if [[ -n "$cgroups" && -d "$cgroups/$name" ]]; then
    cpu[$name]=$(cpu_of_cgroup "$cgroups/$name")
  else
    cpu[$name]=$(cpu_seconds "$LOG_DIR/.$name.times")
  fi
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
  unset "stage_of[$pid]"
  show "$ended" "$code"
}

# Waits for every stage started and queued.
wait_all() {
  start_queued
  while ((${#stage_of[@]})); do
    wait_one
    start_queued
  done
}
passed() { [[ "${result[$1]:-}" == passed ]]; }
want_fuzz() { [[ "${AURVIK_FUZZ_STAGE:-1}" != 0 ]]; }
want_windows() { [[ -x scripts/test-windows.sh && "${AURVIK_WINDOWS:-1}" != 0 ]]; }

# 1. The builds. Each stage that a build unlocks starts as soon as that build
# has passed, so the tests of the program overlap the slower builds, which
# yield to them at their lower priority.
# With fewer places than stages, the Windows build (the longest) goes first.
queue build
if want_windows; then queue winbuild 10; else skip winbuild "AURVIK_WINDOWS=0 or no scripts/test-windows.sh"; fi
if want_fuzz; then queue fuzzbuild 10; else skip fuzzbuild "AURVIK_FUZZ_STAGE=0"; fi
start_queued
while ((${#stage_of[@]})); do
  wait_one
  case "$ended" in
  build)
    if passed build; then
      # 2. The C++ suite with the interface's tests beside it; queued last to
      # first, as each goes before the others waiting.
      if want_lint; then queue_first lint; else skip lint "AURVIK_LINT=0"; fi
      if has_ui; then
        if has_e2e; then queue_first e2e; fi
        queue_first vitest
      fi
      queue_first ctest
    else
      skip ctest "no build"
    fi
    ;;
  fuzzbuild) if passed fuzzbuild; then queue_first fuzz 10; fi ;;
  winbuild) if passed winbuild; then queue_first windows 10; fi ;;
  esac
  start_queued
done

# 3. Alone: nothing else crowds the windows the desktop tests drive.
if passed build; then
  start desktop
  wait_all
fi

echo "== stages"
for name in "${order[@]}"; do
  printf '   %-9s %s%s%s\n' "$name" "${result[$name]}" "${took[$name]:+ in ${took[$name]} s}" \
    "${cpu[$name]:+, CPU ${cpu[$name]} s}"
done
total_cpu=0
for name in "${!cpu[@]}"; do total_cpu=$((total_cpu + ${cpu[$name]:-0})); done
counted="every process of each stage, from its cgroup"
[[ -n "$cgroups" ]] || counted="the processes each stage waited for, by bash's times"
echo "   all in $SECONDS s, CPU $total_cpu s ($counted), $(nproc) cores"
exit $status
