#!/usr/bin/env bash
# Runs the built package in real terminals (tmux) as a user would: the
# combiner on the demo files in a scratch copy of the package, its hand-off
# to the VOXTAL.EXE stand-in, the terminal given back after each end, after
# Esc and after SIGTERM, and terminals larger and smaller than 80x25.
# Usage: e2e_test.sh BUILDDIR SOURCEDIR   (BUILDDIR holds package/ and DEMO2.DTA)
set -euo pipefail
build=$1 src=$2
# shellcheck source=../scripts/tmuxlib.sh
source "$src/scripts/tmuxlib.sh"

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

# The first screen, complete: the drive/directory field in yellow on magenta.
firstscreen() {
    tm_waitfor "Press ENTER for current Drive/Directory"
    tm_waitfor -e $'\e[93m\e[45m['
}

echo "the combiner on the demo files"
scratch
tm_run 80 25 "$run" ./VXTLADD.EXE
firstscreen
ref=$(tm_cells)
tm_keys Enter
names
tm_keys Space
tm_ended 0
cmp -s "$src/package/combined_demo.dta" "$run/combined.dta" || tm_fail "combined.dta is not the sum of the demo files"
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
cmp -s "$src/package/combined_demo.dta" "$run/combined.dta" || tm_fail "combined.dta after the hand-off"

echo "Esc in a 100x40 terminal: the screen at the top left"
scratch
tm_run 100 40 "$run" ./VXTLADD.EXE
firstscreen
big=$(tm_cells)
[[ $big == "$ref" ]] || tm_fail "not just the 80x25 screen at the top left: $(diff <(echo "$ref") <(echo "$big") | head)"
tm_keys Escape
tm_ended 0

echo "SIGTERM in a 60x20 terminal: the notice, then the screen at 80x25"
scratch
tm_run 60 20 "$run" ./VXTLADD.EXE
tm_waitfor "Please make this window at least 80x25"
tm_cmd resize-window -t t -x 80 -y 25
deadline=$((SECONDS + 10))
until [[ $(tm_cells) == "$ref" ]]; do
    ((SECONDS < deadline)) || tm_fail "the screen at 80x25 differs: $(diff <(echo "$ref") <(tm_cells) | head)"
    sleep 0.05
done
kill -TERM "$(tm_pid)"
tm_ended 143
echo "all passed"
