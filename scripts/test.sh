#!/usr/bin/env bash
# Builds and runs every test: GCC and Clang with warnings as errors, then
# once more under AddressSanitizer and UndefinedBehaviorSanitizer; then
# each fuzz target for a bounded time. The figures of the run go into the
# README's Reliability section.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

for preset in gcc clang asan; do
  echo "=== $preset"
  cmake --workflow --preset "$preset"
done

# The fault tests say how many faults they injected; the gcc run's count
# goes into the figures.
grep -h "faults injected:" build/gcc/Testing/Temporary/LastTest.log 2>/dev/null |
  awk '{ s += $3 } END { print s + 0 }' > build/faults-injected.txt

if [[ ${CI:-} == true ]]; then
  export FUZZ_SECONDS=${FUZZ_SECONDS:-20}
fi
bash scripts/fuzz.sh
bash scripts/reliability.sh
