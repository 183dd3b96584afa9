#!/usr/bin/env bash
# Builds the benchmarks of a preset (default gcc) and prints every figure on
# one line with its goal: "name: value (goal: ...) ok|MISSED". Exits 1 when
# a goal is missed. Usage: bash bench/run.sh [preset]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-gcc}
build=build/$preset

targets=(termbench combbench peakrss combfloor cpyfile_bench)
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

# The goals of the combine's and the copy's figures, by name (a glob; the
# first that fits), each with its text and its test of the value v. A goal
# whose figures were not printed is missed.
goals=(
    "2 files *, screens' path, old outputs present, vxtladd / floor|at most 1.25|v <= 1.25"
    "2 files *, batch, old outputs present, vxtladd / floor|at most 1.25|v <= 1.25"
    "10 files *, vxtladd / floor|at most 1.2|v <= 1.2"
    "1,000 files *, vxtladd / cat|at most 1.5|v <= 1.5"
    "instructions per body line, screens' path|at most 80|v <= 80"
    "instructions per body line, batch|at most 80|v <= 80"
    "peak memory, * / *|at most 1.05|v <= 1.05"
    "peak memory, batch, 1,000 inputs of *|below 20,000 kB|v < 20000"
    "peak memory, * of *|below 5,000 kB|v < 5000"
    "copy of 100 MB, *, cpyfile / cp and sync|at most 1.05|v <= 1.05"
)
declare -A seen
# Each line "name: value rest" as a figure, with the goal its name fits.
figures() {
    local line name value rest g glob text test
    while IFS= read -r line; do
        [[ $line =~ ^([^:]+):\ ([0-9.]+)(.*)$ ]] || { echo "$line"; continue; }
        name=${BASH_REMATCH[1]} value=${BASH_REMATCH[2]} rest=${BASH_REMATCH[3]}
        for g in "${goals[@]}"; do
            IFS='|' read -r glob text test <<<"$g"
            # shellcheck disable=SC2053
            if [[ $name == $glob ]]; then
                seen[$glob]=1
                figure "$name" "$value" "$rest" "$text" "$test"
                continue 2
            fi
        done
        figure "$name" "$value" "$rest"
    done
}

# The large data files are kept in build/benchdata for later runs.
comb=$("$build/bench/combbench" build)
figures <<<"$comb"
copy=$("$build/bench/cpyfile_bench" "$build")
figures <<<"$copy"

for g in "${goals[@]}"; do
    IFS='|' read -r glob text test <<<"$g"
    # Without valgrind the instructions are not counted: said, not missed.
    if [[ -z ${seen[$glob]:-} && $glob == instructions* ]] && grep -qF "$glob: not measured (valgrind is not installed)" <<<"$comb"; then
        continue
    fi
    [[ -n ${seen[$glob]:-} ]] || figure "$glob" ""
done
exit $missed
