#!/usr/bin/env bash
# Runs the built package in real terminals (tmux) as a user would: the
# combiner on the demo files in a scratch copy of the package, its hand-off
# to the VOXTAL.EXE stand-in, the terminal given back after each end, after
# Esc and after SIGTERM, and terminals larger and smaller than 80x25; the
# installer into a scratch drive C, then the shell it starts there.
# Usage: e2e_test.sh BUILDDIR SOURCEDIR   (BUILDDIR holds package/ and DEMO2.DTA)
set -euo pipefail
build=$1 src=$2
# shellcheck source=../testkit/tmuxlib.sh
source "$src/testkit/tmuxlib.sh"

# A fresh scratch copy of the package with DEMO2.DTA beside the demo files.
scratch() {
    rm -rf "$tm_work/run" && mkdir "$tm_work/run"
    cp -p "$build"/package/* "$build/DEMO2.DTA" "$tm_work/run/"
}
run=$tm_work/run

# The combiner's dialogs from the profile on: demo, demo, demo2, Y.
names() {
    tm_waitfor "Please enter the name of the PROFILE file which was used to create"
    tm_keys demo Enter
    tm_waitfor "FIRST DATA file to combine."
    tm_keys demo Enter
    tm_waitfor "SECOND DATA file to combine."
    tm_keys demo2 Enter
    tm_waitfor "The data in Data File DEMO2.DTA"
    tm_keys y
    tm_waitfor "The combined data has been placed in the File <COMBINED.DTA>"
}

# The first screen, complete: the drive/directory field in yellow on magenta
# and every cell of the 80x25 screen painted (a frame may reach the pane in
# parts).
painted() { (($(tm_cells | awk '$1 <= 25 && $2 <= 80' | wc -l) == 80 * 25)); }
firstscreen() {
    tm_waitfor "Press ENTER for current Drive/Directory"
    tm_waitfor -e $'\e[93m\e[45m['
    tm_until "the first screen is not painted whole" painted
}
# The screen as it looked at 80x25: ref.
likeref() { [[ $(tm_cells) == "$ref" ]]; }

echo "the combiner on the demo files"
scratch
tm_run 80 25 "$run" ./VXTLADD.EXE
firstscreen
ref=$(tm_cells)
tm_keys Enter
names
tm_keys Space
tm_ended 0
cmp -s "$src/package/testdata/combined_demo.dta" "$run/combined.dta" || tm_fail "combined.dta is not the sum of the demo files"
cmp -s "$run/DEMO.PRO" "$run/combined.pro" || tm_fail "combined.pro is not DEMO.PRO"
[[ $(cat "$run/voxtal.def") == '"",0,0' ]] || tm_fail "reset record: $(cat -v "$run/voxtal.def")"
[[ ! -e $run/temps.dta ]] || tm_fail "temps.dta left behind"

echo "the hand-off to the VOXTAL.EXE stand-in"
scratch
printf '"current",0,11' >"$run/voxtal.def"
tm_run 80 25 "$run" ./VXTLADD.EXE
names
tm_keys Space
tm_waitfor "VOXTAL.EXE - stand-in"
for f in "path = current" "code = 0" "page = 11"; do
    tm_waitfor "$f"
done
tm_keys Space
tm_ended 0
cmp -s "$src/package/testdata/combined_demo.dta" "$run/combined.dta" || tm_fail "combined.dta after the hand-off"

echo "Esc in a 100x40 terminal: the screen at the top left"
scratch
tm_run 100 40 "$run" ./VXTLADD.EXE
firstscreen
tm_until "not just the 80x25 screen at the top left" likeref
tm_keys Escape
tm_ended 0

echo "SIGTERM in a 60x20 terminal: the notice, then the screen at 80x25"
scratch
tm_run 60 20 "$run" ./VXTLADD.EXE
tm_waitfor "This window is 60x20; the screen needs 80x24."
tm_cmd resize-window -t t -x 80 -y 25
tm_until "the screen at 80x25 differs" likeref
kill -TERM "$(tm_pid)"
tm_ended 143
# The installer from a scratch copy of the package whose files have times of
# their own, into a scratch drive C; the shell at the end notes where it runs.
mapfile -t nine < "$(dirname "$0")/files.txt"
installer() {
    scratch
    local i=0 n
    for n in "${nine[@]}"; do
        touch -d "@$((1000000000 + 86400 * i++)).123456789" "$run/$n"
    done
    rm -rf "$tm_work/c" "$tm_work/shellpwd" && mkdir "$tm_work/c"
    printf '#!/bin/sh\npwd -P >%q\n' "$tm_work/shellpwd" >"$tm_work/stubshell"
    chmod +x "$tm_work/stubshell"
    tm_run 80 25 "$run" env SHELL="$tm_work/stubshell" VOXTAL_DRIVE_C="$tm_work/c" ./INSTALL.EXE
    tm_waitfor "Please specify the disk drive where"
}

echo "the installer into drive C, then the shell there"
installer
tm_installdefaults
tm_keys Space
tm_ended 0
tm_waitfile "$tm_work/shellpwd"
[[ $(cat "$tm_work/shellpwd") == "$(cd "$tm_work/c/VXTL" && pwd -P)" ]] || tm_fail "the shell ran in $(cat "$tm_work/shellpwd")"
[[ $(ls -A "$tm_work/c/VXTL" | sort) == $(printf '%s\n' "${nine[@]}" | sort) ]] || tm_fail "installed: $(ls -A "$tm_work/c/VXTL")"
for n in "${nine[@]}"; do
    cmp -s "$run/$n" "$tm_work/c/VXTL/$n" || tm_fail "$n differs"
    [[ $(stat -c %y "$run/$n") == $(stat -c %y "$tm_work/c/VXTL/$n") ]] || tm_fail "$n has another time"
done

echo "the installer: Esc, then SIGTERM"
installer
tm_keys Escape
tm_ended 0
[[ ! -e $tm_work/shellpwd && -z $(ls -A "$tm_work/c") ]] || tm_fail "Esc installed something or started the shell"
installer
kill -TERM "$(tm_pid)"
tm_ended 143
[[ ! -e $tm_work/shellpwd ]] || tm_fail "the shell started after SIGTERM"
echo "all passed"
