#!/usr/bin/env bash
# Runs each libFuzzer target for a bounded time, starting from its inputs
# in fuzz/corpus/<target>/. A crash, leak, hang or sanitizer report fails
# the run; the input that found it is left in build/fuzz-artifacts/<target>/.
# Copied by hand into fuzz/regressions/<target>/ (and committed), it is
# replayed by the ordinary test run from then on. Writes under build/ only.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

secs=${FUZZ_SECONDS:-30}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
mkdir -p build/fuzzwork
: > build/fuzz-figures.txt
echo "$secs" > build/fuzz-seconds.txt
status=0
for bin in build/fuzz/fuzz/fuzz_*; do
  t=${bin##*/fuzz_}
  work=$root/build/fuzzwork/$t
  artifacts=$root/build/fuzz-artifacts/$t
  rm -rf "$artifacts"
  mkdir -p "$work" "$artifacts"
  log=build/fuzzwork/$t.log
  echo "=== fuzz $t for ${secs}s"
  if "$bin" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "$work" "$root/fuzz/corpus/$t" >"$log" 2>&1; then
    :
  else
    echo "fuzz target $t found a fault; the input that found it is in build/fuzz-artifacts/$t/" >&2
    echo "to replay it in every test run, copy it into fuzz/regressions/$t/ and commit it" >&2
    tail -40 "$log" >&2
    status=1
  fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  kept=0
  if [[ -d fuzz/regressions/$t ]]; then
    kept=$(find "fuzz/regressions/$t" -type f | wc -l)
  fi
  echo "$t ${execs:-0} $kept" >> build/fuzz-figures.txt
  echo "$t: ${execs:-0} executions, $kept kept inputs"
done
exit $status
