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

if grep -q "Placeholder owner" "$src/dos/terminal.cpp"; then
    echo "skipped: the terminal back end is not built in"
    exit 77
fi
# shellcheck source=../scripts/tmuxlib.sh
source "$src/scripts/tmuxlib.sh"
tmp=$tm_work

mkdir -p "$tmp/c" "$tmp/pkg"
names=(VOXTAL.EXE RIZADI.EXE DAVEVEZI.EXE VXTLADD.EXE DEMO.PRO DEMO.DTA VOXTAL.DOC README)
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

screen() { tm_screen; }
fail() { tm_fail "$@"; }
waitfor() { tm_waitfor "$1" 20; }
waitfile() { tm_waitfile "$1" 20; }
tm() { tm_cmd "$@"; }
start() {
    tm_start 80 25 "$tmp/pkg" \
        "env SHELL='$tmp/stubshell' VOXTAL_DRIVE_C='$tmp/c' ./INSTALL.EXE; echo \$? >'$tmp/status'; sleep 60"
}

start

waitfor "Please specify the disk drive where"
screen | grep -qF "╔═══" || fail "no box frame"
screen | grep -qF "(target drive): C " || fail "no drive field"
tm send-keys -t t Enter
waitfor "Please specify the subdirectory where"
screen | grep -qF '(target path): \VXTL' || fail "no path field"
tm send-keys -t t Enter
waitfor "Is this correct? (Y//N)"
screen | grep -qF 'C:\VXTL' || fail "no C:\\VXTL to confirm"
tm send-keys -t t Y
waitfor "The VOXTAL files are now installed"
waitfor "Then type <voxtal> and ENTER"
for n in "${names[@]}"; do
    screen | grep -qF "Copying $n" || fail "no line for $n"
done
# The prompt in yellow on magenta.
tm capture-pane -p -e -t t | grep -F "Press a key to Exit" | grep -qE $'\e\\[([0-9;]*;)?(45|48;5;5)(;[0-9;]*)?m' ||
    fail "the prompt is not on magenta"
tm send-keys -t t Space

waitfile "$tmp/status"
[[ $(cat "$tmp/status") == 0 ]] || fail "exit status $(cat "$tmp/status")"
waitfile "$tmp/shellpwd"
want=$(cd "$tmp/c/VXTL" && pwd -P)
[[ $(sed -n 1p "$tmp/shellpwd") == "$want" ]] || fail "the shell ran in $(sed -n 1p "$tmp/shellpwd"), not $want"
[[ $(sed -n 2p "$tmp/shellpwd") == terminal ]] || fail "the shell had no terminal"

for n in "${names[@]}"; do
    cmp -s "$tmp/pkg/$n" "$tmp/c/VXTL/$n" || fail "$n differs"
    [[ $(stat -c %y "$tmp/pkg/$n") == $(stat -c %y "$tmp/c/VXTL/$n") ]] || fail "$n has another time"
done
[[ $(ls "$tmp/c/VXTL" | wc -l) == 9 ]] || fail "not nine files"
echo "installed, shell in $want"

for n in "${names[@]}"; do
    [[ $(stat -c %a "$tmp/pkg/$n") == $(stat -c %a "$tmp/c/VXTL/$n") ]] ||
        fail "$n has mode $(stat -c %a "$tmp/c/VXTL/$n"), not $(stat -c %a "$tmp/pkg/$n")"
done
# The installed INSTALL.EXE runs, waiting for keys from a FIFO held open
# here, while the installer installs again over it.
mkfifo "$tmp/keys"
"$tmp/c/VXTL/INSTALL.EXE" <"$tmp/keys" >/dev/null 2>&1 &
running=$!
exec 3>"$tmp/keys"
deadline=$((SECONDS + 20))
until [[ /proc/$running/exe -ef $tmp/c/VXTL/INSTALL.EXE ]]; do
    kill -0 "$running" 2>/dev/null || fail "the installed INSTALL.EXE could not be started"
    ((SECONDS < deadline)) || fail "the installed INSTALL.EXE did not start"
    sleep 0.05
done
rm -f "$tmp/status" "$tmp/shellpwd"
# Without the FIFO: the terminal's programs must not keep it open.
start 3>&-
waitfor "Please specify the disk drive where"
tm send-keys -t t Enter
waitfor "Please specify the subdirectory where"
tm send-keys -t t Enter
waitfor "Is this correct? (Y//N)"
tm send-keys -t t Y
waitfor "The VOXTAL files are now installed"
tm send-keys -t t Space
waitfile "$tmp/status"
[[ $(cat "$tmp/status") == 0 ]] || fail "exit status $(cat "$tmp/status") installing again"
kill -0 "$running" 2>/dev/null || fail "the running INSTALL.EXE ended"
[[ ! /proc/$running/exe -ef $tmp/c/VXTL/INSTALL.EXE ]] || fail "the running INSTALL.EXE's file was written over"
cmp -s "$tmp/pkg/INSTALL.EXE" "$tmp/c/VXTL/INSTALL.EXE" || fail "INSTALL.EXE differs after installing again"
exec 3>&-
wait "$running" || fail "the installed INSTALL.EXE ended with status $?"
echo "installed again while the installed INSTALL.EXE ran"

# Esc at the drive dialog: status 0, nothing created, no shell.
rm -rf "$tmp/c" "$tmp/shellpwd" "$tmp/status"
mkdir "$tmp/c"
start
waitfor "Please specify the disk drive where"
tm send-keys -t t Escape
waitfile "$tmp/status"
[[ $(cat "$tmp/status") == 0 ]] || fail "exit status $(cat "$tmp/status") after Esc"
[[ -z $(ls -A "$tmp/c") ]] || fail "Esc left something on drive C"
[[ ! -e $tmp/shellpwd ]] || fail "Esc started the shell"
echo "Esc ends it"
