#!/usr/bin/env bash
# The installed package as a user meets it, in real terminals (tmux):
# cmake --install into a scratch prefix whose package nobody may write,
# voxtal-install found on PATH, the installer's dialogs, then the shell it
# leaves the user in, where voxtal and the other commands start the
# installed programs; leaving that shell removes the commands and the
# scratch copy of the package. Then a hang-up, SIGTERM and other signals
# while the shell runs, a shared TMPDIR, a file size limit and signals
# while the installer runs: nothing is left behind either.
# Usage: installed_test.sh BUILDDIR SOURCEDIR CMAKE
set -euo pipefail
build=$1 src=$2 cmake=$3
# shellcheck source=../testkit/tmuxlib.sh
source "$src/testkit/tmuxlib.sh"
# The package is made read-only below; give the removal its way back in.
trap 'chmod -R u+w "$tm_work" 2>/dev/null; tm_stop; rm -rf "$tm_work"' EXIT

prefix=$tm_work/prefix
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
chmod -R a-w "$prefix/lib/voxtal"
pkg=$prefix/lib/voxtal/package
mapfile -t nine < <(LC_ALL=C sort "$(dirname "$0")/files.txt")
commands=(DAVEVEZI RIZADI VOXTAL VXTLADD davevezi rizadi voxtal vxtladd)

# Drive C has a name a shell would take apart: blanks, quotes, $, a
# backslash and back-quotes.
drive="$tm_work/drive 'c' \"d\" \$HOME \\ \`x\`"
tmp=$tm_work/tmp
report=$tm_work/shell

# The last line the pane shows is a shell's prompt.
shellprompt() { [[ $(tm_screen | awk 'NF { last = $0 } END { print last }') =~ [\$#]$ ]]; }

# Installs into drive C with the defaults and waits for the shell at the
# end to report its PATH and its directory.
# TMPDIR is $tmp, or the directory given.
installed() {
    rm -rf "$drive" "$tmp" "$report"
    mkdir "$drive" "$tmp"
    tm_run 80 25 "$tm_work" env -u ENV TMPDIR="${1:-$tmp}" SHELL=/bin/sh VOXTAL_DRIVE_C="$drive" \
        PATH="$prefix/bin:$PATH" voxtal-install
    tm_installdefaults
    tm_keys Space
    # Keys typed before the shell reads them would be dropped with the
    # installer's unread ones as it gives the terminal back: its prompt first.
    tm_until "no shell prompt after the installer" shellprompt
    tm_keys -l "{ printf '%s\\n' \"\$PATH\"; pwd -P; echo \$\$; } >$report.tmp && mv $report.tmp $report"
    tm_keys Enter
    tm_waitfile "$report"
    cmddir=$(sed -n 1p "$report")
    cmddir=${cmddir%%:*}
    shellpid=$(sed -n 3p "$report")
}

# The shell the installer left the user in has ended, none orphaned.
shellgone() { ! kill -0 "$shellpid" 2>/dev/null || tm_fail "the shell $shellpid still runs"; }

# Nothing left in the scratch area: no copy of the package, no commands.
nothingleft() {
    [[ ! -e $cmddir ]] || tm_fail "the commands are still there: $cmddir"
    [[ -z $(ls -A "$tmp") ]] || tm_fail "left in TMPDIR: $(ls -A "$tmp")"
}

echo "voxtal-install, then the commands in the shell it leaves"
installed
target=$(cd "$drive/VXTL" && pwd -P)
[[ $(sed -n 2p "$report") == "$target" ]] || tm_fail "the shell runs in $(sed -n 2p "$report")"
[[ $cmddir == "$tmp"/voxtal-cmds.* ]] || tm_fail "PATH begins with $cmddir"
[[ $(stat -c '%a %u' "$cmddir") == "700 $(id -u)" ]] || tm_fail "commands directory: $(stat -c '%a %u' "$cmddir")"
[[ $(cd "$cmddir" && LC_ALL=C ls -A) == $(printf '%s\n' "${commands[@]}") ]] ||
    tm_fail "the commands: $(ls -A "$cmddir")"
[[ $(ls -A "$tmp" | wc -l) == 2 ]] || tm_fail "TMPDIR holds: $(ls -A "$tmp")"

# Each command, typed as the screen says, starts its program; the marker
# after it shows the program has ended and given the terminal back.
cases=(
    "voxtal:VOXTAL.EXE - stand-in:Space"
    "VOXTAL:VOXTAL.EXE - stand-in:Space"
    "rizadi:RIZADI.EXE - stand-in:Space"
    "RIZADI:RIZADI.EXE - stand-in:Space"
    "davevezi:DAVEVEZI.EXE - stand-in:Space"
    "DAVEVEZI:DAVEVEZI.EXE - stand-in:Space"
    "vxtladd:Press ENTER for current Drive/Directory:Escape"
    "VXTLADD:Press ENTER for current Drive/Directory:Escape"
)
i=0
for c in "${cases[@]}"; do
    IFS=: read -r cmd screen key <<<"$c"
    i=$((i + 1))
    tm_keys -l "$cmd; echo ended-$i \$?"
    tm_keys Enter
    tm_waitfor "$screen"
    [[ $cmd != voxtal ]] || tm_waitfor "No settings file voxtal.def in this directory."
    tm_keys "$key"
    tm_waitfor "ended-$i 0"
done

# Ctrl-C at the prompt is the shell's: the run goes on.
tm_keys C-c
tm_keys -l "echo still-\$((6 * 7))"
tm_keys Enter
tm_waitfor "still-42"
[[ -e $cmddir ]] || tm_fail "the commands went before the shell ended"
tm_keys -l exit
tm_keys Enter
tm_ended 0
nothingleft
[[ $(cd "$target" && LC_ALL=C ls -A) == $(printf '%s\n' "${nine[@]}") ]] ||
    tm_fail "the target holds: $(ls -A "$target")"
for n in "${nine[@]}"; do
    cmp -s "$pkg/$n" "$target/$n" || tm_fail "installed $n differs"
done

# SIGTERM reaches the interactive shell as a hang-up, which it obeys; the
# installer waits for it. Any other signal that ends a process is passed on
# as it is; each ends the run by itself once the shell has ended.
for c in TERM:143 HUP:0 USR1:138 ALRM:142 XCPU:152 PIPE:141; do
    sig=${c%:*} status=${c#*:}
    echo "SIG$sig to voxtal-install while the shell runs"
    installed
    kill -"$sig" "$(tm_pid)"
    tm_ended "$status"
    nothingleft
    shellgone
done

echo "a TMPDIR others may write without the sticky bit is passed over"
shared=$tm_work/shared
rm -rf "$shared" && mkdir "$shared" && chmod 0777 "$shared"
installed "$shared"
[[ -z $(ls -A "$shared") ]] || tm_fail "made in the shared TMPDIR: $(ls -A "$shared")"
[[ $cmddir == /tmp/voxtal-cmds.* ]] || tm_fail "PATH begins with $cmddir"
tm_keys -l exit
tm_keys Enter
tm_ended 0
[[ ! -e $cmddir ]] || tm_fail "the commands are still there: $cmddir"

# Without a terminal: a file size limit makes the scratch copy fail, which
# is reported with status 1, and nothing is left. 64 KiB: less than any
# program of the package in any build (a Release one is some 150 KiB).
echo "voxtal-install under a file size limit"
rm -rf "$tmp" && mkdir "$tmp"
st=0
(ulimit -f 64 && TMPDIR=$tmp exec "$prefix/bin/voxtal-install" </dev/null >"$tm_work/out" 2>&1) || st=$?
[[ $st == 1 ]] || tm_fail "ended with $st under a file size limit: $(cat "$tm_work/out")"
grep -q "could not copy" "$tm_work/out" || tm_fail "not reported: $(cat "$tm_work/out")"
[[ -z $(ls -A "$tmp") ]] || tm_fail "left in TMPDIR: $(ls -A "$tmp")"

# A umask that takes the owner's own bits: the scratch directory is still
# the user's, mode 0700, and goes at the end.
echo "voxtal-install under umask 0477"
rm -rf "$tmp" && mkdir "$tmp"
st=0
(umask 0477 && TMPDIR=$tmp exec "$prefix/bin/voxtal-install" </dev/null >"$tm_work/out" 2>&1) || st=$?
[[ $st == 0 ]] || tm_fail "ended with $st under umask 0477: $(cat "$tm_work/out")"
[[ -z $(ls -A "$tmp") ]] || tm_fail "left in TMPDIR: $(ls -lA "$tmp")"

# Starts voxtal-install in an empty TMPDIR on input that never ends and
# waits for INSTALL.EXE's first dialog: pid is voxtal-install, inst the
# INSTALL.EXE it runs, sleeper what keeps the input open.
startwaiting() {
    rm -rf "$tmp" && mkdir "$tmp"
    exec 3< <(exec sleep 600 2>/dev/null)
    sleeper=$!
    TMPDIR=$tmp "$prefix/bin/voxtal-install" <&3 >"$tm_work/out" 2>&1 &
    pid=$!
    exec 3<&-
    child() { pgrep -P "$pid" -x INSTALL.EXE; }
    tm_until "INSTALL.EXE did not start" child >/dev/null
    inst=$(child)
    tm_until "no first dialog" grep -q "target drive" "$tm_work/out"
}

# SIGKILL leaves the scratch of the run it ends; the next run removes it,
# and nothing else of that name: a directory of the user's holding files
# of its own (one named like a package file), one others may enter.
echo "the scratch of a run ended by SIGKILL goes with the next run"
startwaiting
# A run meanwhile leaves the live one's scratch alone.
live=$(ls -A "$tmp")
(TMPDIR=$tmp exec "$prefix/bin/voxtal-install" </dev/null >/dev/null 2>&1) || true
[[ $(ls -A "$tmp") == "$live" ]] || tm_fail "a live run's scratch changed: $(ls -A "$tmp"), was $live"
[[ $(ls -A "$tmp/$live" | wc -l) == 9 ]] || tm_fail "a live run's scratch emptied"
kill -KILL "$pid" "$inst"
wait "$pid" 2>/dev/null || true
kill "$sleeper"
[[ $(ls -A "$tmp") == voxtal-install.* ]] || tm_fail "no scratch left by SIGKILL: $(ls -A "$tmp")"
mkdir -m 0700 "$tmp/voxtal-install.Mine01" && echo notes >"$tmp/voxtal-install.Mine01/notes"
echo mine >"$tmp/voxtal-install.Mine01/INSTALL.EXE"
mkdir -m 0755 "$tmp/voxtal-install.Mine02"
st=0
(TMPDIR=$tmp exec "$prefix/bin/voxtal-install" </dev/null >"$tm_work/out" 2>&1) || st=$?
[[ $st == 0 ]] || tm_fail "the next run ended with $st: $(cat "$tm_work/out")"
[[ $(LC_ALL=C ls -A "$tmp") == $'voxtal-install.Mine01\nvoxtal-install.Mine02' ]] ||
    tm_fail "left in TMPDIR: $(ls -A "$tmp")"
[[ -e $tmp/voxtal-install.Mine01/INSTALL.EXE ]] || tm_fail "a file of the user's removed"

# A signal while INSTALL.EXE waits at its first dialog ends it too, and
# the run ends by that signal with the scratch gone.
for c in USR1:138 ALRM:142 TERM:143; do
    sig=${c%:*} status=${c#*:}
    echo "SIG$sig to voxtal-install while INSTALL.EXE runs"
    startwaiting
    kill -"$sig" "$pid"
    st=0
    wait "$pid" || st=$?
    [[ $st == "$status" ]] || tm_fail "ended with $st after SIG$sig: $(cat "$tm_work/out")"
    ! kill -0 "$inst" 2>/dev/null || tm_fail "INSTALL.EXE $inst still runs"
    [[ -z $(ls -A "$tmp") ]] || tm_fail "left in TMPDIR: $(ls -A "$tmp")"
    kill "$sleeper"
done
echo "all passed"
