#!/usr/bin/env bash
# Runs the built combiner in a real terminal (tmux) and checks the screens
# and files of a typical run, the hand-off to the main program, a failed
# hand-off and Esc. Usage: tmux_test.sh VXTLADD HANDOFFSTUB DEMODIR
set -euo pipefail

vxtladd=$1 stub=$2 demo=$3
command -v tmux >/dev/null || { echo "tmux not installed"; exit 77; }

# A server of its own for each run, so that no run meets a server that is
# still going away.
runs=0
sock=
work=$(mktemp -d)
cleanup() { [[ -z $sock ]] || tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
export LC_ALL=C.UTF-8

fail() { echo "FAIL: $*"; echo "--- screen:"; tmux -L "$sock" capture-pane -p -t t 2>/dev/null || true; exit 1; }

# A fresh directory holding the demo files.
prepare() {
    rm -rf "$work/run" && mkdir "$work/run" && cp "$demo"/* "$work/run/"
}

# Starts the combiner there in an 80x25 terminal.
start() {
    [[ -z $sock ]] || tmux -L "$sock" kill-server 2>/dev/null || true
    sock=vxtl$$-$((++runs))
    tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 -s t -c "$work/run" \
        "VXT_MARK=passed $vxtladd; echo EXIT=\$?; sleep 600"
}

# Waits until the screen (plain, or with -e colours) holds the text.
waitfor() {
    local opt=-p
    if [[ $1 == -e ]]; then opt="-e -p"; shift; fi
    local deadline=$((SECONDS + 10))
    while ((SECONDS < deadline)); do
        # shellcheck disable=SC2086
        if tmux -L "$sock" capture-pane $opt -t t 2>/dev/null | grep -qF -- "$1"; then
            return 0
        fi
        sleep 0.05
    done
    fail "no \"$1\" on the screen"
}

keys() { tmux -L "$sock" send-keys -t t "$@"; }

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
waitfor "EXIT=0"
[[ $(cat "$work/run/voxtal.def") == '"",0,0' ]] || fail "reset record: $(cat -v "$work/run/voxtal.def")"
cmp -s <(expected) "$work/run/combined.dta" || fail "combined.dta differs"
cmp -s "$demo/DEMO.PRO" "$work/run/combined.pro" || fail "combined.pro differs"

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
waitfor "EXIT=0"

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
waitfor "EXIT=0"
[[ $(cat "$work/run/voxtal.def") == '"",0,0' ]] || fail "reset record after a failed hand-off"

echo "Esc in a field"
prepare
printf '"x",0,11' >"$work/run/voxtal.def"
start
waitfor "Drive/Directory"
keys a Escape
waitfor "EXIT=0"
[[ $(cat "$work/run/voxtal.def") == '"x",0,11' ]] || fail "settings file kept"
echo "all passed"
