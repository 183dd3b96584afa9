#!/usr/bin/env bash
# Runs each libFuzzer target for a bounded time, starting from its inputs
# in fuzz/corpus/<target>/. A crash, leak, hang or sanitizer report fails
# the run; the input that found it is kept in fuzz/regressions/<target>/,
# where the ordinary test run replays it from then on.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

secs=${FUZZ_SECONDS:-30}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
mkdir -p build/fuzzwork
: > build/fuzz-figures.txt
status=0
for bin in build/fuzz/fuzz/fuzz_*; do
  t=${bin##*/fuzz_}
  work=$root/build/fuzzwork/$t
  mkdir -p "$work" "fuzz/regressions/$t"
  log=build/fuzzwork/$t.log
  echo "=== fuzz $t for ${secs}s"
  if "$bin" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$root/fuzz/regressions/$t/" "$work" "$root/fuzz/corpus/$t" >"$log" 2>&1; then
    :
  else
    echo "fuzz target $t found a fault; the input is kept in fuzz/regressions/$t/" >&2
    tail -40 "$log" >&2
    status=1
  fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  kept=$(find "fuzz/regressions/$t" -type f | wc -l)
  echo "$t ${execs:-0} $kept" >> build/fuzz-figures.txt
  echo "$t: ${execs:-0} executions, $kept kept inputs"
done
exit $status
