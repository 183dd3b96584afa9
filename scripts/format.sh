#!/usr/bin/env bash
# Checks that every C++ source and header git knows of is laid out as
# .clang-format says; with --fix, lays them out so. Exits 1 when a file is
# not (the check), naming it.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [[ ${1:-} == --fix ]]; then
    clang-format -i "${files[@]}"
    exit 0
fi
bad=0
for f in "${files[@]}"; do
    if ! clang-format --dry-run -Werror "$f" >/dev/null 2>&1; then
        echo "not formatted: $f (bash scripts/format.sh --fix)" >&2
        bad=1
    fi
done
exit $bad
