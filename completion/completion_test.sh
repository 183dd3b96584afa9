#!/usr/bin/env bash
# The bash completion as a shell meets it: in a bash of its own (no startup
# files, the shell's own options), each command's completion file sourced
# as bash-completion sources it, bound as complete -p shows, and its
# function called with COMP_WORDS and COMP_CWORD as bash sets them, in a
# directory of a few files: the options (exactly those --help lists),
# .PRO files after -p and .DTA files as operands in any case, directories
# after -o and --target, in each spelling of an option and its argument.
# Usage: completion_test.sh COMPLETIONDIR VXTLADD VOXTAL-INSTALL
set -euo pipefail
dir=$(realpath "$1") vxtladd=$(realpath "$2") voxinst=$(realpath "$3")
fail() { echo "FAIL: $*"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/here" && cd "$work/here"
mkdir sub "two words"
touch DEMO.PRO low.pro Mixed.Pro XPRO A.DTA b.dta "sp ace.DTA" XDTA notes.txt sub/IN.DTA sub/IN.PRO

# The shell of the test: reads cases, one a line, the words split by "|"
# (the last the word completed), and prints each case's replies sorted,
# joined by ",".
cat >"$work/shell.sh" <<'SHELL'
for name in vxtladd voxtal-install; do
    source "$1/$name"
    complete -p "$name"
done
while IFS= read -r line; do
    mapfile -d '|' -t COMP_WORDS < <(printf '%s|' "$line")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    fn=$(complete -p "${COMP_WORDS[0]}" | sed -n 's/.* -F \([^ ]*\) .*/\1/p')
    COMPREPLY=()
    "$fn" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd, || echo
done
SHELL

pro="DEMO.PRO,Mixed.Pro,low.pro,sub,two words"
dta="A.DTA,b.dta,sp ace.DTA,sub,two words"
dirs="sub,two words"
# Each case: the words (as COMP_WORDS, "=" a word of its own as bash's
# COMP_WORDBREAKS makes it, or within the word where it does not), then
# the replies.
cases=(
    "vxtladd|-p|=>$pro"
    "vxtladd|-p|D=>DEMO.PRO"
    "vxtladd|--profile|=|=>$pro"
    "vxtladd|--profile|=|l=>low.pro"
    "vxtladd|--prof|=>$pro"
    "vxtladd|-vp|=>$pro"
    "vxtladd|-pX|=>$dta"
    "vxtladd|-p|-v|=>$dta"
    "vxtladd|-p|sub/=>sub/IN.PRO"
    "vxtladd|-o|=>$dirs"
    "vxtladd|-vo|t=>two words"
    "vxtladd|--output-dir|=|s=>sub"
    "vxtladd|=>$dta"
    "vxtladd|-p|DEMO.PRO|A.DTA|=>$dta"
    "vxtladd|sub/=>sub/IN.DTA"
    "vxtladd|--check|-v|b=>b.dta"
    "vxtladd|--c=>--check"
    "vxtladd|--=>--check,--help,--output-dir,--profile,--verbose,--version"
    "vxtladd|--|--=>"
    "vxtladd|--|-p|=>$dta"
    "vxtladd|--check|=|=>"
    "vxtladd|--bogus|=|=>"
    "voxtal-install|=>--help,--target,--version,-h"
    "voxtal-install|--target|=>$dirs"
    "voxtal-install|--targ|=|t=>two words"
    "voxtal-install|--target|x|--=>--help,--target,--version"
    "voxtal-install|--t=>--target"
    "vxtladd|--profile=D=>--profile=DEMO.PRO"
    "vxtladd|--output-dir=s=>--output-dir=sub"
    "voxtal-install|--target==>--target=sub,--target=two words"
)
# And each option --help lists, exactly those, completed from "-".
for entry in "vxtladd $vxtladd" "voxtal-install $voxinst"; do
    name=${entry%% *} prog=${entry#* }
    listed=$("$prog" --help | grep -E '^ +-' | grep -oE '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,' | LC_ALL=C sort | paste -sd,)
    [[ -n $listed ]] || fail "$name --help lists no option"
    cases=("$name|-=>$listed" "${cases[@]}")
done

printf '%s\n' "${cases[@]%%=>*}" >"$work/cases"
env -i HOME="$work" PATH="$PATH" bash --norc --noprofile "$work/shell.sh" "$dir" <"$work/cases" >"$work/out" 2>"$work/err" ||
    fail "the shell ended with $?: $(<"$work/err")"
[[ ! -s $work/err ]] || fail "the shell said: $(<"$work/err")"
mapfile -t got <"$work/out"
[[ ${got[0]} == "complete -o filenames -F _vxtladd vxtladd" && ${got[1]} == "complete -o filenames -F _voxtal_install voxtal-install" ]] ||
    fail "complete -p: ${got[0]} / ${got[1]}"
i=2
for c in "${cases[@]}"; do
    [[ ${got[i]-} == "${c#*=>}" ]] || fail "${c%%=>*}: ${got[i]-(nothing)}, not ${c#*=>}"
    ((++i))
done
echo "complete -p, the options --help lists and the names after each"
