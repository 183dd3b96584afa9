#!/usr/bin/env bash
# voxtal-install --target DIR as a script and a package manager's hook meet
# it: cmake --install into a scratch prefix whose package directory nobody
# may write, then installs into new and existing directories with the files
# exactly as the package has them, a running program, links and a read-only
# file at the names, a file where the directory should be, usage errors and
# a standard output that takes nothing; in a real terminal (tmux) not a byte
# but the line reaches the terminal.
# Usage: target_test.sh BUILDDIR SOURCEDIR CMAKE
set -euo pipefail
build=$1 src=$2 cmake=$3
# shellcheck source=../testkit/tmuxlib.sh
source "$src/testkit/tmuxlib.sh"
trap 'chmod -R u+w "$tm_work" 2>/dev/null; tm_stop; rm -rf "$tm_work"' EXIT
work=$tm_work
fail() { echo "FAIL: $*"; exit 1; }

prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
prog=$prefix/bin/voxtal-install
pkg=$(dirname "$(find "$prefix" -path '*/package/INSTALL.EXE' | head -n1)")
[[ -f $pkg/DEMO.PRO ]] || fail "no package under $prefix"
chmod a-w "$pkg"
mapfile -t nine < <(LC_ALL=C sort "$(dirname "$0")/../package/files.txt")

# run ARGS...: status in $rc, standard output in $out, standard error in $err.
run() {
    set +e
    out=$(cd "$work" && "$prog" "$@" </dev/null 2>"$work/err")
    rc=$?
    set -e
    err=$(<"$work/err")
}

# installed DIR [NAME...]: DIR holds the nine and nothing else, each but the
# NAMEs a file of its own with the package file's bytes, time and mode less
# the umask.
installed() {
    local dir=$1 n mask
    shift
    mask=$(umask)
    [[ $(cd "$dir" && LC_ALL=C ls -A) == $(printf '%s\n' "${nine[@]}") ]] ||
        fail "$dir holds $(cd "$dir" && ls -A | tr '\n' ' ')"
    for n in "${nine[@]}"; do
        [[ " $* " == *" $n "* ]] && continue
        [[ -f $dir/$n && ! -L $dir/$n && $(stat -c %h "$dir/$n") == 1 ]] || fail "$dir/$n is not a file of its own"
        cmp -s "$pkg/$n" "$dir/$n" || fail "$dir/$n differs from the package's"
        [[ $(stat -c %y "$pkg/$n") == $(stat -c %y "$dir/$n") ]] || fail "$dir/$n has another time"
        [[ $(stat -c %a "$dir/$n") == $(printf '%o' $((0$(stat -c %a "$pkg/$n") & ~0$mask))) ]] ||
            fail "$dir/$n has mode $(stat -c %a "$dir/$n") from $(stat -c %a "$pkg/$n") under umask $mask"
    done
}

# A new directory and its parents, under two umasks; the line on standard
# output, nothing on standard error.
for mask in 022 077; do
    dir="$work/new $mask/a b/VXTL"
    (
        umask $mask
        run --target "new $mask/a b/VXTL"
        [[ $rc == 0 && -z $err ]] || fail "--target: status $rc, $err"
        [[ $out == "VOXTAL is installed in $dir." ]] || fail "--target printed: $out"
        installed "$dir"
        [[ $(stat -c %a "$dir") == $(printf '%o' $((0777 & ~0$mask))) ]] || fail "$dir has mode $(stat -c %a "$dir")"
        [[ $(stat -c %a "$work/new $mask") == $(printf '%o' $((0777 & ~0$mask))) ]] || fail "a parent's mode"
    )
done
echo "a new directory with its parents"

# An install over links and a running program: the links' files and the
# other name of a hard link untouched, the program still running its own
# file, the names given the package's files.
dir=$work/over
mkdir -p "$dir" "$work/away"
echo "someone else's" >"$work/away/file"
echo "a second name" >"$work/away/hard"
ln -s "$work/away/file" "$dir/README"
ln -s "$work/away/missing" "$dir/DEMO.PRO"
ln "$work/away/hard" "$dir/DEMO.DTA"
cp /bin/sleep "$dir/VOXTAL.EXE"
"$dir/VOXTAL.EXE" 60 &
running=$!
trap '[[ -z $running ]] || kill "$running" 2>/dev/null || true; chmod -R u+w "$tm_work" 2>/dev/null; tm_stop; rm -rf "$tm_work"' EXIT
runsfrom() { [[ $(readlink "/proc/$1/exe" 2>/dev/null) == "$2" ]]; }
tm_until "VOXTAL.EXE does not run" runsfrom "$running" "$dir/VOXTAL.EXE"
run --target "$dir"
[[ $rc == 0 && -z $err && $out == "VOXTAL is installed in $dir." ]] || fail "over links: status $rc, $out, $err"
installed "$dir"
[[ $(<"$work/away/file") == "someone else's" && $(<"$work/away/hard") == "a second name" ]] ||
    fail "a file was written through a link"
[[ ! -e $work/away/missing && ! -L $work/away/missing ]] || fail "a dangling link's file was made"
kill -0 "$running" || fail "the running program has ended"
[[ $(readlink "/proc/$running/exe") == "$dir/VOXTAL.EXE (deleted)" ]] || fail "the program does not keep its file"
cmp -s "/proc/$running/exe" /bin/sleep || fail "the running program's file changed"
kill "$running"
wait "$running" 2>/dev/null || true
running=
echo "links and a running program at the names"

# A read-only file at a name: refused with its line and status 1, left as
# it was; the other eight installed all the same.
dir=$work/readonly
mkdir "$dir"
echo kept >"$dir/VOXTAL.DOC"
chmod 444 "$dir/VOXTAL.DOC"
run --target "$dir"
[[ $rc == 1 && -z $out ]] || fail "a read-only file at a name: status $rc, printed $out"
[[ $err == "voxtal-install: Can't open destination file: $dir/VOXTAL.DOC: Permission denied" ]] ||
    fail "a read-only file at a name said: $err"
[[ $(<"$dir/VOXTAL.DOC") == kept && $(stat -c %a "$dir/VOXTAL.DOC") == 444 ]] || fail "the read-only file changed"
installed "$dir" VOXTAL.DOC
echo "a read-only file at a name"

# A file where the directory or one above it should be: status 1, its line,
# nothing made.
echo "a file" >"$work/plain"
for given in plain plain/VXTL; do
    run --target "$given"
    [[ $rc == 1 && -z $out && $err == "voxtal-install: cannot create directory: $work/plain: Not a directory" ]] ||
        fail "--target $given: status $rc, $out, $err"
done
[[ $(<"$work/plain") == "a file" ]] || fail "the file changed"
echo "a file for the directory"

# A directory others may write without the sticky bit on the way: they
# could make the name lead elsewhere, so status 1, its line, nothing made.
mkdir "$work/open"
chmod 777 "$work/open"
run --target open/VXTL
[[ $rc == 1 && -z $out ]] || fail "through a directory others may write: status $rc, printed $out"
[[ $err == "voxtal-install: cannot install into $work/open/VXTL: $work/open: every user may write it" ]] ||
    fail "through a directory others may write said: $err"
[[ -z $(ls -A "$work/open") ]] || fail "a directory was made in $work/open"
echo "a directory others may write on the way"

# Usage errors: status 2, the parser's words, nothing on standard output
# and nothing made.
usage=(
    "--target|option '--target' requires an argument"
    "--target|u1|u2|extra operand 'u2'"
    "u1|--target|u2|extra operand 'u1'"
    "--target=u1|--target|u2|multiple target directories specified"
    "--targ|option '--target' requires an argument"
    "--target||invalid argument '' for '--target'"
    "--target=|invalid argument '' for '--target'"
    "-t|u1|invalid option -- 't'"
)
for u in "${usage[@]}"; do
    IFS='|' read -ra argv <<<"$u"
    said=${argv[-1]}
    unset 'argv[-1]'
    run "${argv[@]}"
    [[ $rc == 2 && -z $out ]] || fail "${argv[*]}: status $rc, printed $out"
    [[ $err == "voxtal-install: $said"$'\n'"Try 'voxtal-install --help' for more information." ]] ||
        fail "${argv[*]} said: $err"
    [[ ! -e $work/u1 && ! -e $work/u2 ]] || fail "${argv[*]} made a directory"
done
echo "usage errors"

# A standard output that takes nothing: the files are in, and status 1 says
# the line was not.
set +e
"$prog" --target "$work/full" >/dev/full 2>"$work/err"
rc=$?
set -e
[[ $rc == 1 && $(<"$work/err") == "voxtal-install: write error: No space left on device" ]] ||
    fail ">/dev/full: status $rc, $(<"$work/err")"
installed "$work/full"
echo "a standard output that takes nothing"

# Standard output and error closed: the files are in as the package has
# them, not one of the program's lines in any, and status 0.
set +e
"$prog" --target "$work/closed" </dev/null >&- 2>&-
rc=$?
set -e
[[ $rc == 0 ]] || fail ">&- 2>&-: status $rc"
installed "$work/closed"
echo "standard output and error closed"

# In a terminal: not a byte to it but the line (every byte the pane gets is
# kept from before the program starts), and the terminal as it was; a
# terminal that could not show the screens (TERM=dumb) does as well.
tm_run 80 24 "$work" sh -c 'until [ -e "$0/go" ]; do sleep 0.05; done; exec "$@"' "$work" \
    env TERM=dumb "$prog" --target "$work/pane"
tm_cmd pipe-pane -t t "cat >>'$work/panebytes'"
touch "$work/go"
tm_ended 0
tm_waitfor "VOXTAL is installed in $work/pane."
tm_until "the pane's bytes are not all kept" grep -q "installed in" "$work/panebytes"
[[ $(tr -d '\r' <"$work/panebytes") == "VOXTAL is installed in $work/pane." ]] ||
    fail "the terminal got: $(od -c "$work/panebytes" | head)"
installed "$work/pane"
echo "in a terminal"
