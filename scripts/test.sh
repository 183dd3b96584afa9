#!/usr/bin/env bash
# Checks the layout of the sources (clang-format), then builds and runs
# every test: GCC and Clang with warnings as errors, then
# once more under AddressSanitizer and UndefinedBehaviorSanitizer; then
# each fuzz target for a bounded time. Everything it writes is under build/,
# the figures of the run in build/reliability.md; only
# `bash scripts/reliability.sh --readme` puts them into the README.
set -euo pipefail
cd "$(dirname "$0")/.."

# What git sees before the run: the run itself must change none of it.
treestate() { git status --porcelain --untracked-files=all 2>/dev/null || true; }
before=$(treestate)

bash scripts/deps.sh
source scripts/asowner.sh "$@"
# One test job per CPU (the presets can't say so in CMake 3.25).
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}

echo "=== format"
bash scripts/format.sh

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

if [[ $(treestate) != "$before" ]]; then
  echo "the test run changed the source tree:" >&2
  diff <(echo "$before") <(treestate) >&2 || true
  exit 1
fi
