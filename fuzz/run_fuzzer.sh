#!/usr/bin/env bash
# run_fuzzer.sh FUZZER SEEDS WORK SECONDS: one bounded fuzzing run. New inputs and
# any crashing input land in WORK; the committed SEEDS are only read. Prints the
# number of runs, and fails when the fuzzer found a crash, a leak or a hang.
set -euo pipefail
fuzzer=$1 seeds=$2 work=$3 seconds=$4
mkdir -p "$work/corpus" "$work/artifacts"
[[ -d "$seeds" ]] || seeds=""
log="$work/last-run.log"
status=0
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" "$work/corpus" ${seeds:+"$seeds"} >"$log" 2>&1 || status=$?
runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
echo "$(basename "$fuzzer"): ${runs} runs in ${seconds} s" | tee "$work/summary.txt"
if ((status != 0)); then
  tail -n 60 "$log"
  echo "crashing inputs: $work/artifacts"
fi
exit $status
