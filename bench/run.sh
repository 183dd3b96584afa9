#!/usr/bin/env bash
# Builds the benchmarks of a preset (default gcc) and prints every figure on
# one line with its goal: "name: value (goal: ...) ok|MISSED". Exits 1 when
# a goal is missed. Usage: bash bench/run.sh [preset]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-gcc}
build=build/$preset

targets=(termbench combbench peakrss cpyfile_bench)
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target "${targets[@]}" >/dev/null

missed=0
# figure NAME VALUE UNIT [GOALTEXT AWKTEST]: the test sees the value as v.
# A figure printed only to read another by has no goal.
figure() {
    if [[ -z $2 ]]; then
        printf '%s: not measured MISSED\n' "$1"
        missed=1
    elif (($# < 5)); then
        printf '%s: %s%s (no goal)\n' "$1" "$2" "$3"
    elif awk -v v="$2" "BEGIN { exit !($5) }"; then
        printf '%s: %s%s (goal: %s) ok\n' "$1" "$2" "$3" "$4"
    else
        printf '%s: %s%s (goal: %s) MISSED\n' "$1" "$2" "$3" "$4"
        missed=1
    fi
}

# Terminal bytes: "<what>  <n> bytes (goal <= <g>) ok|OVER".
while read -r line; do
    [[ $line =~ ^(.*[^ ])\ +([0-9]+)\ bytes\ \(goal\ \<=\ ([0-9]+)\) ]] || continue
    figure "terminal bytes, ${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" " bytes" "<= ${BASH_REMATCH[3]}" "v <= ${BASH_REMATCH[3]}"
done < <("$build/bench/termbench")

# The large data files are kept in build/benchdata for later runs.
comb=$("$build/bench/combbench" build)
field() { sed -n "s/^$1/\\1/p" <<<"$comb" | head -1; }
small=$(field 'profile *1 MB: peak resident *\([0-9]*\) kB.*')
large=$(field 'profile *200 MB: peak resident *\([0-9]*\) kB.*')
figure "combine peak memory, 1 MB profile" "$small" " kB"
figure "combine peak memory, 200 MB profile" "$large" " kB" "within 5% of the 1 MB profile's" "v <= $small * 1.05"
oneblock=$(field 'peak resident with 29899 body lines: *\([0-9]*\) kB.*')
figure "combine peak memory, 2 x 29,899 body lines" "$oneblock" " kB"
figure "combine peak memory, 2 x 2,980,099 body lines" "$(field 'peak resident with 2980099 body lines: *\([0-9]*\) kB.*')" \
    " kB" "within 5% of 2 x 29,899 lines' and below 5,000 kB" "v <= $oneblock * 1.05 && v < 5000"
for t in vxtladd paste cat awk 'vxtladd without body lines'; do
    figure "combine 2 x 2,980,099 lines, median time of $t" "$(field "median of [0-9]*, $t: *\\([0-9.]*\\) s")" " s"
done
figure "combine 2 x 2,980,099 lines, vxtladd / paste -d," "$(field 'vxtladd \/ paste: *\([0-9.]*\).*')" "" \
    "at most 1" "v <= 1"
figure "combine 2 x 2,980,099 lines, vxtladd / cat" "$(field 'vxtladd \/ cat: *\([0-9.]*\).*')" "" \
    "at most 2.5" "v <= 2.5"
figure "combine 2 x 2,980,099 lines, vxtladd / awk" "$(field 'vxtladd \/ awk: *\([0-9.]*\).*')" "" \
    "below 1" "v < 1"
figure "combine 2 x 2,980,099 lines, vxtladd less its run without body lines / cat" \
    "$(field 'vxtladd less its run without body lines \/ cat: *\([0-9.]*\).*')" ""
perline=$(field 'instructions per body line: *\([0-9.]*\)')
if [[ -n $perline ]]; then
    figure "combine 2 x 2,980,099 lines, instructions per body line" "$perline" ""
else
    echo "combine 2 x 2,980,099 lines, instructions per body line: not measured (valgrind is not installed)"
fi
# Ten data files in one batch run.
for t in "batch of 10" "cat of the 10"; do
    figure "combine 10 x 2,980,099 lines, median time of $t" "$(field "median of [0-9]*, $t: *\\([0-9.]*\\) s")" " s"
done
figure "combine 10 x 2,980,099 lines in one batch, vxtladd / cat of the ten" \
    "$(field 'batch of 10 \/ cat of the 10: *\([0-9.]*\).*')" "" "at most 3" "v <= 3"

copy=$("$build/bench/cpyfile_bench" "$build")
for where in "same file system" "from another file system"; do
    figure "copy of 100 MB, cpyfile / cp --preserve=timestamps + sync, $where" \
        "$(sed -n "s/^ratio cpyfile\/cp, $where: *\([0-9.]*\).*/\1/p" <<<"$copy")" "" "at most 1.0" "v <= 1.0"
done
exit $missed
