#!/usr/bin/env bash
# Runs the built combiner in a real terminal (tmux) and checks the screens
# and files of a typical run, one with its inputs on drives, the hand-off
# to the main program, a failed hand-off, extended keys at its waits, Enter
# typed before it starts, keys piped with CR LF line ends and Esc. Usage: tmux_test.sh VXTLADD HANDOFFSTUB DEMODIR
set -euo pipefail

vxtladd=$1 stub=$2 demo=$3
# shellcheck source=../testkit/tmuxlib.sh
source "$(dirname "$0")/../testkit/tmuxlib.sh"
work=$tm_work
fail() { tm_fail "$@"; }

# A fresh directory holding the demo files.
prepare() {
    rm -rf "$work/run" && mkdir "$work/run" && cp "$demo"/* "$work/run/"
}

# Starts the combiner there in an 80x25 terminal.
start() { tm_run 80 25 "$work/run" env VXT_MARK=passed "$vxtladd"; }

waitfor() { tm_waitfor "$@"; }
keys() { tm_keys "$@"; }

# The combined file the demo inputs must give: header fields 1, 3, 4, 5
# summed, field 2 the profile's question count, body lines summed.
expected() {
    local q
    q=$(head -1 "$demo/DEMO.PRO" | cut -d, -f1)
    paste -d, <(tr -d '\r' <"$demo/DEMO.DTA") <(tr -d '\r' <"$demo/DEMO2.DTA") | awk -F, -v q="$q" '
        NR == 1 { printf "%d,%d,%d,%d,%d\r\n", $1 + $6, q, $3 + $8, $4 + $9, $5 + $10; next }
        { printf "%d,%d\r\n", $1 + $3, $2 + $4 }'
}

echo "typical run"
prepare
start
waitfor "Press ENTER for current Drive/Directory"
waitfor -e $'\e[93m\e[45m['
keys Enter
waitfor "Please enter the name of the PROFILE file which was used to create"
keys demo Enter
waitfor "FIRST DATA file to combine."
keys demo Enter
waitfor "SECOND DATA file to combine."
keys demo2 Enter
waitfor "Both Data Files have been created with profile file DEMO.PRO."
waitfor "The data in Data File DEMO2.DTA"
keys y
waitfor "The combined data has been placed in the File <COMBINED.DTA>"
keys x
tm_ended 0
[[ $(cat "$work/run/voxtal.def") == '"",0,0' ]] || fail "reset record: $(cat -v "$work/run/voxtal.def")"
cmp -s <(expected) "$work/run/combined.dta" || fail "combined.dta differs"
cmp -s "$demo/DEMO.PRO" "$work/run/combined.pro" || fail "combined.pro differs"

echo "profile and a data file on drives"
prepare
rm -rf "$work/floppy" "$work/cdrv" && mkdir "$work/floppy" "$work/cdrv"
mv "$work/run/DEMO2.DTA" "$work/floppy/demo2.dta"
mv "$work/run/DEMO.PRO" "$work/cdrv/"
tm_run 80 25 "$work/run" env VOXTAL_DRIVE_A="$work/floppy" VOXTAL_DRIVE_C="$work/cdrv" "$vxtladd"
waitfor "Press ENTER for current Drive/Directory"
keys Enter
waitfor "PROFILE"
keys c:demo Enter demo Enter 'a:\demo2' Enter
waitfor "Both Data Files have been created with profile file C:DEMO.PRO."
waitfor "The data in Data File A:\DEMO2.DTA"
keys y
waitfor "The combined data has been placed in the File <COMBINED.DTA>"
keys x
tm_ended 0
cmp -s <(expected) "$work/run/combined.dta" || fail "combined.dta differs"
cmp -s "$demo/DEMO.PRO" "$work/run/combined.pro" || fail "combined.pro differs"
[[ $(ls "$work/floppy") == demo2.dta && $(ls "$work/cdrv") == DEMO.PRO ]] || fail "outputs not in the current directory"

echo "hand-off"
prepare
cp "$stub" "$work/run/voxtal.exe"
printf '"current",0,11' >"$work/run/voxtal.def"
start
waitfor "PROFILE"
keys demo Enter demo Enter demo2 Enter
waitfor "Is this correct? (Y/N)"
keys Y
waitfor "PRESS ANY KEY"
keys Space
waitfor "argc=1 argv0=voxtal.exe"
waitfor "mark=passed"
waitfor "terminal=cooked"
waitfor 'record="current",0,11|'
tm_ended 0

echo "failed hand-off"
prepare
printf '"current",0,11' >"$work/run/voxtal.def"
printf 'not a program' >"$work/run/VOXTAL.EXE"
start
waitfor "PROFILE"
keys demo Enter demo Enter demo2 Enter y Space
waitfor "Cannot find file VOXTAL.EXE"
waitfor "Press a key"
keys Space
tm_ended 0
[[ $(cat "$work/run/voxtal.def") == '"",0,0' ]] || fail "reset record after a failed hand-off"

# The program asleep, waiting for a key: what it shows then holds.
waitingkey() {
    local pid w
    pid=$(cat "$work/pid") || return 1
    [[ $(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d' ' -f1) == S ]] || return 1
    w=$(cat "/proc/$pid/wchan" 2>/dev/null) || true
    [[ -z $w || $w == 0 || $w == *poll* || $w == *select* ]]
}

echo "an extended key at each wait is one key"
for key in F1 Left M-x; do
    prepare
    printf '"current",0,11' >"$work/run/voxtal.def"
    start
    waitfor "PROFILE"
    keys demo Enter demo Enter demo2 Enter y
    waitfor "PRESS ANY KEY"
    keys "$key"
    waitfor "Cannot find file VOXTAL.EXE"
    tm_until "$key: not waiting at the hand-off's failure" waitingkey
    tm_holds "Cannot find file VOXTAL.EXE" || fail "$key: the hand-off's failure did not hold"
    keys "$key"
    tm_ended 0
    [[ $(cat "$work/run/voxtal.def") == '"",0,0' ]] || fail "$key: reset record after a failed hand-off"
done

# Keys typed while a command ahead of the program still runs wait in the
# cooked terminal, where Enter is an LF by then: each is Enter all the same.
echo "Enter typed before the program starts"
prepare
rm -f "$work/go" && mkfifo "$work/go"
tm_run 80 25 "$work/run" sh -c 'read -r go <"$1"; exec "$2"' sh "$work/go" "$vxtladd"
keys Enter demo Enter
waitfor "demo"
echo >"$work/go"
waitfor "FIRST DATA file to combine."
keys demo Enter demo2 Enter
waitfor "Both Data Files have been created with profile file DEMO.PRO."
keys y
waitfor "The combined data has been placed in the File <COMBINED.DTA>"
keys x
tm_ended 0
cmp -s <(expected) "$work/run/combined.dta" || fail "combined.dta from keys typed ahead"

echo "keys piped with CR LF line ends"
prepare
(cd "$work/run" && printf '\r\ndemo\r\ndemo\r\ndemo2\r\ny ' | "$vxtladd" >/dev/null) || fail "piped run failed"
cmp -s <(expected) "$work/run/combined.dta" || fail "combined.dta from keys with CR LF line ends"
cmp -s "$work/run/combined.pro" "$demo/DEMO.PRO" || fail "combined.pro from keys with CR LF line ends"
[[ $(cat "$work/run/voxtal.def") == '"",0,0' ]] || fail "reset record after the piped run"

echo "Esc in a field"
prepare
printf '"x",0,11' >"$work/run/voxtal.def"
start
waitfor "Drive/Directory"
keys a Escape
tm_ended 0
[[ $(cat "$work/run/voxtal.def") == '"x",0,11' ]] || fail "settings file kept"
echo "all passed"
