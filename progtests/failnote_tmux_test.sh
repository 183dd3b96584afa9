#!/usr/bin/env bash
# Both programs in a real terminal (tmux), as a user meets them: a failure
# screen's line is on the main screen once the program has ended, and the
# installer's note is there above the prompt of the shell it starts.
# Usage: failnote_tmux_test.sh VXTLADD INSTALL
set -euo pipefail

mapfile -t nine < "$(dirname "$0")/../package/files.txt"
# shellcheck source=../testkit/tmuxlib.sh
source "$(dirname "$0")/../testkit/tmuxlib.sh"

vxtladd=$1 install=$2
run=$tm_work/run
mkdir -p "$run/c"
run=$(cd "$run" && pwd -P)

# The pane's text with wrapped lines joined.
joined() { tm_cmd capture-pane -p -J -t t; }
shows() { [[ $(joined) == *"$1"* ]]; }

tm_run 80 25 "$run" env TERM=xterm-256color VOXTAL_DRIVE_C="$run/c" "$vxtladd"
tm_waitfor "Press ENTER for current Drive/Directory"
tm_keys Enter
tm_waitfor "PROFILE"
tm_keys NOPE Enter
tm_waitfor "FIRST DATA"
tm_keys A Enter
tm_waitfor "SECOND DATA"
tm_keys B Enter
tm_waitfor "Is this correct?"
tm_keys y
tm_waitfor "Can't find NOPE.PRO in this directory"
tm_keys Space
tm_ended 0
line="vxtladd: Can't find NOPE.PRO in this directory: $run/NOPE.PRO: No such file or directory"
tm_until "no line on the main screen: $line" shows "$line"
echo "the combiner's failure stays on the screen"

for n in "${nine[@]}"; do
    printf '%s' "$n" >"$run/$n"
done
tm_run 80 25 "$run" env TERM=xterm-256color SHELL=/bin/sh PS1='shell$ ' VOXTAL_DRIVE_C="$run/c" "$install"
tm_installdefaults
tm_keys Space
note="VOXTAL is installed in $run/c/VXTL (C:\\VXTL). A shell starts there: type voxtal to run it, exit to return."
tm_until "no note before the shell: $note" shows "$note"$'\n'"shell\$"
tm_keys exit Enter
tm_ended 0
echo "the installer's note before its shell"
echo "all passed"
