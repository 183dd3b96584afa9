#!/usr/bin/env bash
# Builds and runs every test: GCC and Clang with warnings as errors, then
# once more under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

for preset in gcc clang asan; do
  echo "=== $preset"
  cmake --workflow --preset "$preset"
done
