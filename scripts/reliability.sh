#!/usr/bin/env bash
# Writes the figures of the last test run into the README's Reliability
# section, between its two markers.
set -euo pipefail
cd "$(dirname "$0")/.."

figures=build/fuzz-figures.txt
[[ -f $figures ]] || exit 0
table="| Fuzz target | Executions | Inputs kept |"$'\n'"|---|---|---|"
while read -r target execs kept; do
  table+=$'\n'"| $target | $execs | $kept |"
done < "$figures"
faults=$(cat build/faults-injected.txt 2>/dev/null || echo 0)
when=$(date -u +%Y-%m-%d)
block="Last run ($when, ${FUZZ_SECONDS:-30} s per target): $faults faults injected by the fault tests."$'\n\n'"$table"

printf '%s\n' "$block" > build/reliability-block.txt
awk -v blockfile=build/reliability-block.txt '
  /^<!-- end reliability figures -->/ { skip = 0 }
  !skip { print }
  /^<!-- reliability figures -->/ { while ((getline line < blockfile) > 0) print line; skip = 1 }
' README.md > build/README.new
cmp -s build/README.new README.md || cp build/README.new README.md
echo "Reliability figures written to README.md"
