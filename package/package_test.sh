#!/usr/bin/env bash
# The package directory as built and as installed: exactly the nine files
# under their upper-case names, each the file it is made from, DEMO2.DTA
# beside it, the programs executable and the stand-ins saying what they are.
# Usage: package_test.sh BUILDDIR SOURCEDIR CMAKE VXTLADD INSTALLER
set -euo pipefail
build=$1 src=$2 cmake=$3 vxtladd=$4 installer=$5
fail() { echo "FAIL: $*"; exit 1; }

nine=(DAVEVEZI.EXE DEMO.DTA DEMO.PRO INSTALL.EXE README RIZADI.EXE VOXTAL.DOC VOXTAL.EXE VXTLADD.EXE)
# Each file and what it is made from; the stand-ins are checked by running.
sources=(
    "DEMO.DTA $src/combiner/demo/DEMO.DTA"
    "DEMO.PRO $src/combiner/demo/DEMO.PRO"
    "INSTALL.EXE $installer"
    "README $src/package/README.txt"
    "VOXTAL.DOC $src/package/VOXTAL.DOC"
    "VXTLADD.EXE $vxtladd"
)

# checkpackage DIR DEMO2: the nine files in DIR, DEMO2.DTA at DEMO2.
checkpackage() {
    local dir=$1 demo2=$2
    [[ $(cd "$dir" && LC_ALL=C ls -A) == $(printf '%s\n' "${nine[@]}") ]] ||
        fail "$dir holds $(cd "$dir" && ls -A | tr '\n' ' ')"
    local pair n out
    for pair in "${sources[@]}"; do
        cmp -s "$dir/${pair%% *}" "${pair#* }" || fail "$dir/${pair%% *} is not ${pair#* }"
    done
    for n in VOXTAL.EXE RIZADI.EXE DAVEVEZI.EXE VXTLADD.EXE INSTALL.EXE; do
        [[ -x $dir/$n ]] || fail "$dir/$n is not executable"
    done
    for n in VOXTAL.EXE RIZADI.EXE DAVEVEZI.EXE; do
        out=$(cd "$dir" && printf x | "./$n") || fail "$n ended with status $?"
        [[ $out == *"$n - stand-in"* ]] || fail "$n does not say what it is"
    done
    cmp -s "$demo2" "$src/combiner/demo/DEMO2.DTA" || fail "no DEMO2.DTA at $demo2"
}

checkpackage "$build/package" "$build/DEMO2.DTA"
echo "built package complete"

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
checkpackage "$prefix/share/voxtal/package" "$prefix/share/voxtal/DEMO2.DTA"
[[ $(cd "$prefix" && find . -type f | LC_ALL=C sort | tr '\n' ' ') == "./share/voxtal/DEMO2.DTA $(printf './share/voxtal/package/%s ' "${nine[@]}")" ]] ||
    fail "the install holds more: $(cd "$prefix" && find . -type f)"
echo "installed package complete"
