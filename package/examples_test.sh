#!/usr/bin/env bash
# The man pages' examples work as written on an installed system: each
# block of commands in an EXAMPLES section is run as it stands, with the
# install's prefix for /usr, a scratch home for ~ and the keys the text
# says to press piped in; then what the text says is there, is.
# Usage: examples_test.sh BUILDDIR SOURCEDIR CMAKE
set -euo pipefail
build=$1 src=$2 cmake=$3
fail() { echo "FAIL: $*"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
mkdir "$work/home" "$work/elsewhere" "$work/tmp"

# blocks PAGE: the command blocks of PAGE's EXAMPLES, one per line, the
# commands joined by newlines escaped as \n, groff's escapes undone.
blocks() {
    zcat "$prefix/share/man/man1/$1.1.gz" | sed -n '/^\.SH EXAMPLES/,/^\.SH/p' |
        awk '/^\.nf/ { b = ""; on = 1; next } /^\.fi/ { print b; on = 0; next } on && /^\$ / { b = b substr($0, 3) "\\n" }' |
        sed 's/\\(ti/~/g; s/\\-/-/g; s/\\e/\\\\/g'
}
# run PAGE N DIR KEYS: block N of PAGE run by bash in DIR with KEYS piped in.
run() {
    local script
    script=$(blocks "$1" | sed -n "$2p")
    [[ -n $script ]] || fail "$1 has no example block $2"
    script=$(printf '%b' "${script//\/usr\//$prefix/}")
    (cd "$3" && printf '%s' "$4" | HOME=$work/home TMPDIR=$work/tmp PATH=$prefix/bin:$PATH bash -e -c "$script" >/dev/null) ||
        fail "$1 example $2 ended with $?: $script"
}
mapfile -t nine < <(LC_ALL=C sort "$(dirname "$0")/files.txt")
holdsnine() { [[ $(cd "$1" && LC_ALL=C ls -A) == $(printf '%s\n' "${nine[@]}") ]] || fail "$1 holds $(ls -A "$1")"; }
want=$src/package/testdata/combined_demo.dta

run vxtladd 1 "$work/elsewhere" $'\rdemo\rdemo\rdemo2\ry '
cmp -s "$want" "$work/home/survey/combined.dta" || fail "the demo example left no combined.dta in ~/survey"
cmp -s "$work/home/survey/DEMO.PRO" "$work/home/survey/combined.pro" || fail "the demo example: combined.pro"
rm "$work/home/survey/combined.dta" "$work/home/survey/combined.pro"
run vxtladd 2 "$work/home/survey" ""
cmp -s "$want" "$work/home/survey/combined.dta" || fail "the example without screens left no combined.dta"
run vxtladd 3 "$work/home/survey" ""
[[ -s $work/home/survey/all/combined.dta && -s $work/home/survey/all/combined.pro ]] ||
    fail "the example with -o all left no pair in all/"
run vxtladd 4 "$work/home/survey" ""
run vxtladd 5 "$work/elsewhere" $'\rA:DEMO\rA:DEMO\rA:DEMO2\ry '
cmp -s "$want" "$work/elsewhere/combined.dta" || fail "the drive A example left no combined.dta"
echo "vxtladd(1): all five examples"

run voxtal-install 1 "$work/elsewhere" $'\r\rY '
holdsnine "$work/home/VXTL"
run voxtal-install 2 "$work/elsewhere" $'d\r\rY '
holdsnine "$work/home/usb/VXTL"
run voxtal-install 3 "$work/elsewhere" ""
holdsnine "$work/home/surveys/VXTL"
[[ -z $(ls -A "$work/tmp") ]] || fail "the examples left $(ls -A "$work/tmp")"
echo "voxtal-install(1): all three examples"
