#!/usr/bin/env bash
# The package directory as built and as installed: exactly the nine files
# under their upper-case names, each the file it is made from, DEMO2.DTA
# beside it, the programs executable and the stand-ins saying what they are;
# the installed commands beside it: --help and --version, usage errors,
# no arguments the screens, voxtal-install on a package nobody may write; the
# man pages.
# Usage: package_test.sh BUILDDIR SOURCEDIR CMAKE VXTLADD INSTALLER VERSION
set -euo pipefail
build=$1 src=$2 cmake=$3 vxtladd=$4 installer=$5 version=$6
fail() { echo "FAIL: $*"; exit 1; }
isexec() { if [[ -x $1 ]]; then echo yes; else echo no; fi; }

mapfile -t nine < <(LC_ALL=C sort "$(dirname "$0")/files.txt")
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
    for n in $(printf '%s\n' "${nine[@]}" | grep '\.EXE$'); do
        [[ -x $dir/$n ]] || fail "$dir/$n is not executable"
    done
    for n in VOXTAL.EXE RIZADI.EXE DAVEVEZI.EXE; do
        out=$(cd "$dir" && printf x | "./$n") || fail "$n ended with status $?"
        [[ $out == *"$n - stand-in"* ]] || fail "$n does not say what it is"
        # On a terminal that can't show it, the refusal names the stand-in.
        out=$(cd "$dir" && { TERM=dumb script -qec "./$n" /dev/null </dev/null 2>&1 || true; } | tr -d '\r')
        [[ $out == "$n: this terminal (TERM=dumb) cannot show the screens;"* ]] ||
            fail "$n on a dumb terminal says: $out"
    done
    cmp -s "$demo2" "$src/combiner/demo/DEMO2.DTA" || fail "no DEMO2.DTA at $demo2"
}

checkpackage "$build/package" "$build/DEMO2.DTA"
echo "built package complete"

work=$(mktemp -d)
noexec=
trap '[[ -z $noexec ]] || umount -l "$noexec"; chmod -R u+w "$work"; rm -rf "$work"' EXIT
prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
checkpackage "$prefix/lib/voxtal/package" "$prefix/share/voxtal/DEMO2.DTA"
layout=(
    lib/voxtal/voxtal-install share/bash-completion/completions/vxtladd
    share/doc/voxtal/CHANGELOG.md share/doc/voxtal/README.md share/doc/voxtal/changelog.gz share/doc/voxtal/copyright
    share/man/man1/voxtal-install.1.gz share/man/man1/vxtladd.1.gz
    share/voxtal/DEMO2.DTA "${nine[@]/#/lib/voxtal/package/}"
)
[[ $(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) == $(printf '%s\n' "${layout[@]}" | LC_ALL=C sort) ]] ||
    fail "the install holds: $(cd "$prefix" && find . -type f)"
# The commands are links to the one copy of each program, and
# voxtal-install's completion a link to the one file of both.
[[ $(cd "$prefix" && find . -type l -printf '%P -> %l\n' | LC_ALL=C sort) == \
    "bin/voxtal-install -> ../lib/voxtal/voxtal-install"$'\n'"bin/vxtladd -> ../lib/voxtal/package/VXTLADD.EXE"$'\n'"share/bash-completion/completions/voxtal-install -> vxtladd" ]] ||
    fail "the links: $(cd "$prefix" && find . -type l -printf '%P -> %l\n')"
for f in CHANGELOG.md README.md; do
    cmp -s "$prefix/share/doc/voxtal/$f" "$src/$f" || fail "share/doc/voxtal/$f is not $f"
done
grep -q "^## $version - " "$src/CHANGELOG.md" || fail "CHANGELOG.md has no entry for $version"
# Debian's changelog: this version first, in the form dpkg reads.
if command -v dpkg-parsechangelog >/dev/null; then
    zcat "$prefix/share/doc/voxtal/changelog.gz" >"$work/changelog"
    [[ $(dpkg-parsechangelog -l "$work/changelog" -S Version) == "$version" ]] ||
        fail "changelog.gz: $(zcat "$prefix/share/doc/voxtal/changelog.gz" | head -n1)"
fi
# The copyright: the licence's text, word for word, in the machine-readable form.
[[ $(head -n1 "$prefix/share/doc/voxtal/copyright") == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] ||
    fail "copyright: $(head -n1 "$prefix/share/doc/voxtal/copyright")"
[[ $(sed -n '/^License: Expat$/,$p' "$prefix/share/doc/voxtal/copyright" | tail -n +2 | sed 's/^ //; s/^\.$//') == \
    $(sed -n '/^Permission is hereby/,$p' "$src/LICENSE") ]] || fail "copyright does not hold the text of LICENSE"
echo "installed layout complete"

# The man pages: the version on their title line, nothing groff warns of.
for page in vxtladd voxtal-install; do
    man=$work/$page.1
    zcat "$prefix/share/man/man1/$page.1.gz" >"$man"
    [[ $(head -n1 "$man") == *"\"voxtal $version\""* ]] || fail "$page.1 does not name version $version"
    if command -v groff >/dev/null; then
        warnings=$(groff -man -ww -z "$man" 2>&1) || fail "groff refuses $page.1"
        [[ -z $warnings ]] || fail "$page.1: $warnings"
    fi
done
echo "man pages checked"

# --help and --version wherever they stand: the usage or the name and
# version on standard output, nothing on standard error, status 0, the
# terminal untouched (nothing else is written); one name for the installer
# whichever file runs it.
progs=("vxtladd $prefix/bin/vxtladd" "voxtal-install $prefix/bin/voxtal-install"
    "voxtal-install $prefix/lib/voxtal/package/INSTALL.EXE")
for entry in "${progs[@]}"; do
    name=${entry%% *} prog=${entry#* }
    for args in "--version" "x|--version" "--vers" "--version|--help" "--|--version|x"; do
        IFS='|' read -ra argv <<<"$args"
        want="$name (VOXTAL companion programs) $version"
        [[ $args == "--|--version|x" ]] && want=usage
        out=$("$prog" "${argv[@]}" </dev/null 2>"$work/err") && rc=0 || rc=$?
        if [[ $want == usage ]]; then
            [[ $rc == 2 && -z $out ]] || fail "$name ${argv[*]}: status $rc, printed: $out"
        else
            [[ $rc == 0 && $out == "$want" && ! -s $work/err ]] || fail "$name ${argv[*]} printed: $out"
        fi
    done
    for args in "--help" "-h" "--help|x" "x|--he" "-hh"; do
        IFS='|' read -ra argv <<<"$args"
        out=$("$prog" "${argv[@]}" </dev/null 2>&1) || fail "$name ${argv[*]} ended with $?"
        [[ $out == "Usage: "*$'\n'*"--help"*"See "*"(1)." ]] || fail "$name ${argv[*]} printed: $out"
        [[ $out != *$'\e'* ]] || fail "$name --help wrote a control sequence"
    done
    # A failed write of them is a failure: status 1 and why.
    for opt in --help --version; do
        "$prog" $opt </dev/null >/dev/full 2>"$work/err" && rc=0 || rc=$?
        [[ $rc == 1 && $(<"$work/err") == "$name: write error: No space left on device" ]] ||
            fail "$name $opt >/dev/full: status $rc, $(<"$work/err")"
    done
done
echo "--help and --version"

# Any other command line is a usage error: the coreutils' words and a hint on
# standard error, status 2, nothing on standard output (no screen).
usage=(
    "--bogus|unrecognized option '--bogus'"
    "-x|invalid option -- 'x'"
    "-xh|invalid option -- 'x'"
    "--HELP|unrecognized option '--HELP'"
    "--help=1|option '--help' doesn't allow an argument"
    "help|extra operand 'help'"
    "-|extra operand '-'"
    "--|--help|extra operand '--help'"
    "--bogus|--help|unrecognized option '--bogus'"
    " --version|extra operand ' --version'"
)
for entry in "${progs[@]}"; do
    name=${entry%% *} prog=${entry#* }
    for u in "${usage[@]}"; do
        IFS='|' read -ra argv <<<"$u"
        said=${argv[-1]}
        unset 'argv[-1]'
        out=$(cd "$work" && printf '\033' | "$prog" "${argv[@]}" 2>"$work/err") && rc=0 || rc=$?
        [[ $rc == 2 && -z $out ]] || fail "$name ${argv[*]}: status $rc, printed: ${out:0:200}"
        [[ $(<"$work/err") == "$name: $said"$'\n'"Try '$name --help' for more information." ]] ||
            fail "$name ${argv[*]} said: $(<"$work/err")"
    done
done
echo "usage errors"

# No arguments (or only "--"): the first screen, from keys piped in (Esc
# ends it at once), status 0. voxtal-install leaves no scratch behind.
mkdir "$work/cwd" "$work/tmp" "$work/c"
for args in "" "--"; do
    IFS='|' read -ra argv <<<"$args"
    for entry in "vxtladd:$prefix/bin/vxtladd:Please enter the Drive letter" \
        "INSTALL:$prefix/lib/voxtal/package/INSTALL.EXE:Please specify the disk drive where" \
        "voxtal-install:$prefix/bin/voxtal-install:Please specify the disk drive where"; do
        IFS=: read -r name prog first <<<"$entry"
        out=$(cd "$work/cwd" && printf '\033' | TMPDIR=$work/tmp VOXTAL_DRIVE_C=$work/c "$prog" "${argv[@]}" 2>&1) ||
            fail "$name ${argv[*]} ended with $?"
        [[ $out == *"$first"* ]] || fail "$name ${argv[*]} did not show its first screen: ${out:0:200}"
    done
done
[[ -z $(find "$work/cwd" "$work/tmp" "$work/c" -mindepth 1) ]] || fail "a run left files: $(ls -AR "$work")"
echo "no arguments: the screens"

# A package nobody may write, as under /usr: INSTALL.EXE refuses to run in
# it, as on DOS; voxtal-install installs from a copy of its own.
chmod -R a-w "$prefix/lib/voxtal"
keys=$'\r\rY '
out=$(cd "$prefix/lib/voxtal/package" && printf '%s' "$keys" | VOXTAL_DRIVE_C=$work/c ./INSTALL.EXE)
[[ $out == *"Can't open source file"* ]] || fail "INSTALL.EXE copied from a package it may not write"
rm -rf "$work/c/VXTL"
out=$(cd "$work/cwd" && printf '%s' "$keys" | TMPDIR=$work/tmp VOXTAL_DRIVE_C=$work/c "$prefix/bin/voxtal-install") ||
    fail "voxtal-install ended with $?"
[[ $out == *"The VOXTAL files are now installed"* ]] || fail "voxtal-install did not install: ${out:0:300}"
[[ $(cd "$work/c/VXTL" && LC_ALL=C ls -A) == $(printf '%s\n' "${nine[@]}") ]] ||
    fail "the target holds $(ls -A "$work/c/VXTL" | tr '\n' ' ')"
for n in "${nine[@]}"; do
    cmp -s "$prefix/lib/voxtal/package/$n" "$work/c/VXTL/$n" || fail "installed $n differs"
    [[ $(stat -c %y "$prefix/lib/voxtal/package/$n") == $(stat -c %y "$work/c/VXTL/$n") ]] ||
        fail "installed $n has another time"
    [[ $(isexec "$prefix/lib/voxtal/package/$n") == $(isexec "$work/c/VXTL/$n") ]] ||
        fail "installed $n: execute bit $(stat -c %A "$work/c/VXTL/$n")"
done
[[ -z $(ls -A "$work/tmp") ]] || fail "voxtal-install left $(ls -A "$work/tmp")"
echo "voxtal-install on a package nobody may write"

# TMPDIR on a file system mounted noexec, as /tmp is on many systems: the
# scratch copy is only read, so the install still works.
mkdir "$work/noexec"
if mount -t tmpfs -o noexec,nosuid,nodev,size=64m tmpfs "$work/noexec" 2>/dev/null; then
    noexec=$work/noexec
    rm -rf "$work/c/VXTL"
    out=$(cd "$work/cwd" && printf '%s' "$keys" | TMPDIR=$noexec VOXTAL_DRIVE_C=$work/c "$prefix/bin/voxtal-install") ||
        fail "voxtal-install with a noexec TMPDIR ended with $?"
    [[ $out == *"The VOXTAL files are now installed"* ]] || fail "noexec TMPDIR: ${out:0:300}"
    [[ $(cd "$work/c/VXTL" && LC_ALL=C ls -A) == $(printf '%s\n' "${nine[@]}") ]] || fail "noexec TMPDIR: not installed"
    [[ -z $(ls -A "$noexec") ]] || fail "voxtal-install left $(ls -A "$noexec")"
    echo "voxtal-install with a noexec TMPDIR"
else
    echo "no noexec file system can be mounted here: that case not run"
fi

# Without a package beside it, voxtal-install says so and ends with 1.
mkdir -p "$work/lone/bin"
cp "$prefix/bin/voxtal-install" "$work/lone/bin/"
set +e
out=$(TMPDIR=$work/tmp "$work/lone/bin/voxtal-install" </dev/null 2>&1)
status=$?
set -e
[[ $status == 1 && $out == "voxtal-install: no VOXTAL package with INSTALL.EXE at $work/lone/bin/package" ]] ||
    fail "voxtal-install without a package: status $status, $out"
[[ -z $(ls -A "$work/tmp") ]] || fail "voxtal-install left $(ls -A "$work/tmp")"
echo "voxtal-install without a package"
