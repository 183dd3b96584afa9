#!/usr/bin/env bash
# Both programs in a real terminal (tmux): SIGINT, SIGTERM and SIGHUP while
# a dialog waits for a key end the program, give the terminal back in the
# mode `stty -g` saw before the start, and change no file.
# Usage: signals_tmux_test.sh VXTLADD INSTALL
set -euo pipefail
# shellcheck source=../testkit/tmuxlib.sh
source "$(dirname "$0")/../testkit/tmuxlib.sh"

vxtladd=$1 install=$2
run=$tm_work/run

# Every file below the run directory with its checksum.
files() { (cd "$run" && find . -type f ! -name '.*' -print0 | sort -z | xargs -0 -r md5sum); }

for prog in vxtladd install; do
    for sig in INT TERM HUP; do
        echo "$prog, SIG$sig"
        rm -rf "$run" && mkdir -p "$run/c"
        if [[ $prog == vxtladd ]]; then
            printf '1,1,T\r\nQ,1\r\na\r\nb\r\nc\r\nx\r\n' >"$run/P.PRO"
            printf '"",0,1' >"$run/voxtal.def"
            bin=$vxtladd text="Press ENTER for current Drive/Directory"
        else
            for n in VOXTAL.EXE RIZADI.EXE DAVEVEZI.EXE VXTLADD.EXE DEMO.PRO DEMO.DTA VOXTAL.DOC README INSTALL.EXE; do
                printf '%s' "$n" >"$run/$n"
            done
            bin=$install text="(target drive):"
        fi
        before=$(files)
        # The pane notes the mode before and after; the inner shell's pid is
        # the program's.
        tm_start 80 25 "$run" "stty -g >.before; VOXTAL_DRIVE_C='$run/c' sh -c 'echo \$\$ >.pid; exec \"\$0\"' '$bin';
            stty -g >.after.tmp; mv .after.tmp .after; exec sleep 600"
        tm_waitfor "$text"
        tm_waitfile "$run/.pid"
        kill -"$sig" "$(cat "$run/.pid")"
        tm_waitfile "$run/.after"
        cmp -s "$run/.before" "$run/.after" || tm_fail "terminal mode $(cat "$run/.after"), was $(cat "$run/.before")"
        tm_until "cursor hidden or alternate screen left on" tm_givenback
        [[ $(files) == "$before" ]] || tm_fail "files changed"
        [[ -z $(ls -A "$run/c") ]] || tm_fail "drive C changed"
    done
done
echo "all passed"
