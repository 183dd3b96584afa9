#!/usr/bin/env bash
# Runs the built installer in a real terminal (tmux, private server): Enter,
# Enter, Y installs the nine package files into C:\VXTL byte for byte with
# their modification times and permission bits, and the shell started at
# the end (a stub that notes where it runs) runs in that directory. The
# installed INSTALL.EXE starts, and installing again while it runs
# replaces its file.
# Usage: install_tmux_test.sh <installer> <source dir>
set -euo pipefail
installer=$1
src=$2

if grep -q "Placeholder owner" "$src/dos/terminal/terminal.cpp"; then
    echo "skipped: the terminal back end is not built in"
    exit 77
fi
# shellcheck source=../testkit/tmuxlib.sh
source "$src/testkit/tmuxlib.sh"
tmp=$tm_work

mkdir -p "$tmp/c" "$tmp/pkg"
# The package but its installer, which comes last.
mapfile -t names < <(grep -vx INSTALL.EXE "$(dirname "$0")/../package/files.txt")
i=0
for n in "${names[@]}"; do
    head -c $((100 + 1500 * i)) /dev/urandom >"$tmp/pkg/$n"
    touch -d "@$((1000000000 + 86400 * i)).$((123456789 + i))" "$tmp/pkg/$n"
    i=$((i + 1))
done
cp "$installer" "$tmp/pkg/INSTALL.EXE"
touch -d "@1600000000.987654321" "$tmp/pkg/INSTALL.EXE"
names+=(INSTALL.EXE)

cat >"$tmp/stubshell" <<STUB
#!/bin/sh
pwd -P >"$tmp/shellpwd"
[ -t 0 ] && echo terminal >>"$tmp/shellpwd"
STUB
chmod +x "$tmp/stubshell"

start() {
    tm_run 80 25 "$tmp/pkg" env SHELL="$tmp/stubshell" VOXTAL_DRIVE_C="$tmp/c" ./INSTALL.EXE
}

start

tm_waitfor "Please specify the disk drive where"
tm_waitfor "╔═══"
tm_waitfor "(target drive): C "
tm_keys Enter
tm_waitfor "Please specify the subdirectory where"
tm_waitfor '(target path): \VXTL'
tm_keys Enter
tm_waitfor "Is this correct? (Y//N)"
tm_waitfor 'C:\VXTL'
tm_keys Y
tm_waitfor "The VOXTAL files are now installed"
tm_waitfor "Then type <voxtal> and ENTER"
for n in "${names[@]}"; do
    tm_waitfor "Copying $n"
done
# The prompt in yellow on magenta.
onmagenta() {
    local line
    line=$(tm_cmd capture-pane -p -e -t t | grep -F "Press a key to Exit") &&
        [[ $line =~ $'\e'\[([0-9\;]*\;)?(45|48\;5\;5)(\;[0-9\;]*)?m ]]
}
tm_until "the prompt is not on magenta" onmagenta
tm_keys Space

tm_ended 0
tm_waitfile "$tmp/shellpwd"
want=$(cd "$tmp/c/VXTL" && pwd -P)
[[ $(sed -n 1p "$tmp/shellpwd") == "$want" ]] || tm_fail "the shell ran in $(sed -n 1p "$tmp/shellpwd"), not $want"
[[ $(sed -n 2p "$tmp/shellpwd") == terminal ]] || tm_fail "the shell had no terminal"

for n in "${names[@]}"; do
    cmp -s "$tmp/pkg/$n" "$tmp/c/VXTL/$n" || tm_fail "$n differs"
    [[ $(stat -c %y "$tmp/pkg/$n") == $(stat -c %y "$tmp/c/VXTL/$n") ]] || tm_fail "$n has another time"
done
[[ $(ls "$tmp/c/VXTL" | wc -l) == 9 ]] || tm_fail "not nine files"
echo "installed, shell in $want"

for n in "${names[@]}"; do
    [[ $(stat -c %a "$tmp/pkg/$n") == $(stat -c %a "$tmp/c/VXTL/$n") ]] ||
        tm_fail "$n has mode $(stat -c %a "$tmp/c/VXTL/$n"), not $(stat -c %a "$tmp/pkg/$n")"
done
# The installed INSTALL.EXE runs, waiting for keys from a FIFO held open
# here, while the installer installs again over it.
mkfifo "$tmp/keys"
"$tmp/c/VXTL/INSTALL.EXE" <"$tmp/keys" >/dev/null 2>&1 &
running=$!
exec 3>"$tmp/keys"
runsinstalled() {
    kill -0 "$running" 2>/dev/null || tm_fail "the installed INSTALL.EXE could not be started"
    [[ /proc/$running/exe -ef $tmp/c/VXTL/INSTALL.EXE ]]
}
tm_until "the installed INSTALL.EXE did not start" runsinstalled
rm -f "$tmp/shellpwd"
# Without the FIFO: the terminal's programs must not keep it open.
start 3>&-
tm_installdefaults
tm_until "the prompt is not on magenta" onmagenta
tm_keys Space
tm_ended 0
kill -0 "$running" 2>/dev/null || tm_fail "the running INSTALL.EXE ended"
[[ ! /proc/$running/exe -ef $tmp/c/VXTL/INSTALL.EXE ]] || tm_fail "the running INSTALL.EXE's file was written over"
cmp -s "$tmp/pkg/INSTALL.EXE" "$tmp/c/VXTL/INSTALL.EXE" || tm_fail "INSTALL.EXE differs after installing again"
exec 3>&-
wait "$running" || tm_fail "the installed INSTALL.EXE ended with status $?"
echo "installed again while the installed INSTALL.EXE ran"

# Esc at the drive dialog: status 0, nothing created, no shell.
rm -rf "$tmp/c" "$tmp/shellpwd"
mkdir "$tmp/c"
start
tm_waitfor "Please specify the disk drive where"
tm_keys Escape
tm_ended 0
[[ -z $(ls -A "$tmp/c") ]] || tm_fail "Esc left something on drive C"
[[ ! -e $tmp/shellpwd ]] || tm_fail "Esc started the shell"
echo "Esc ends it"
