#!/usr/bin/env bash
# The figures of the last test run (scripts/test.sh): the fuzz targets'
# executions and kept inputs, the faults injected by the fault tests.
#
#   reliability.sh            writes them to build/reliability.md and prints them
#   reliability.sh --readme   also puts them into the README's Reliability
#                             section, between its two markers
#
# The test command runs the first form only: the README changes only when
# someone asks for it, and the change is then theirs to commit.
set -euo pipefail
cd "$(dirname "$0")/.."

readme=false
case ${1:-} in
  --readme) readme=true ;;
  "") ;;
  *) echo "usage: $0 [--readme]" >&2; exit 2 ;;
esac

figures=build/fuzz-figures.txt
if [[ ! -f $figures ]]; then
  echo "no figures yet: run bash scripts/test.sh first" >&2
  $readme && exit 1
  exit 0
fi
table="| Fuzz target | Executions | Inputs kept |"$'\n'"|---|---|---|"
while read -r target execs kept; do
  table+=$'\n'"| $target | $execs | $kept |"
done < "$figures"
faults=$(cat build/faults-injected.txt 2>/dev/null || echo 0)
secs=$(cat build/fuzz-seconds.txt 2>/dev/null || echo "${FUZZ_SECONDS:-30}")
when=$(date -u -r "$figures" +%Y-%m-%d)
block="Last run ($when, $secs s per target): $faults faults injected by the fault tests."$'\n\n'"$table"

printf '%s\n' "$block" > build/reliability.md.tmp
mv build/reliability.md.tmp build/reliability.md
cat build/reliability.md
echo "Reliability figures written to build/reliability.md"
$readme || exit 0

awk -v blockfile=build/reliability.md '
  /^<!-- end reliability figures -->/ { skip = 0 }
  !skip { print }
  /^<!-- reliability figures -->/ { while ((getline line < blockfile) > 0) print line; skip = 1 }
' README.md > build/README.new
if cmp -s build/README.new README.md; then
  rm build/README.new
  echo "README.md already holds these figures"
else
  mv build/README.new README.md
  echo "Reliability figures written to README.md"
fi
