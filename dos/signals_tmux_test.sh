#!/usr/bin/env bash
# Both programs in a real terminal (tmux): SIGINT, SIGTERM and SIGHUP while
# a dialog waits for a key end the program, give the terminal back in the
# mode `stty -g` saw before the start, and change no file.
# Usage: signals_tmux_test.sh VXTLADD INSTALL
set -euo pipefail

vxtladd=$1 install=$2
command -v tmux >/dev/null || { echo "tmux not installed"; exit 77; }

runs=0
sock=
work=$(mktemp -d)
cleanup() { [[ -z $sock ]] || tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
export LC_ALL=C.UTF-8

fail() { echo "FAIL: $*"; echo "--- screen:"; tmux -L "$sock" capture-pane -p -t t 2>/dev/null || true; exit 1; }

waitfor() {
    local deadline=$((SECONDS + 10))
    while ((SECONDS < deadline)); do
        tmux -L "$sock" capture-pane -p -t t 2>/dev/null | grep -qF -- "$1" && return 0
        sleep 0.05
    done
    fail "no \"$1\" on the screen"
}

# Every file below the run directory with its checksum.
files() { (cd "$work/run" && find . -type f ! -name '.*' -print0 | sort -z | xargs -0 -r md5sum); }

# Starts the program in a fresh 80x25 terminal; its pid goes to .pid, the
# terminal's mode before and after it to .before and .after.
start() {
    [[ -z $sock ]] || tmux -L "$sock" kill-server 2>/dev/null || true
    sock=vxsig$$-$((++runs))
    tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 -s t -c "$work/run" \
        "stty -g >.before; sh -c 'echo \$\$ >.pid; exec \"\$0\"' $1; echo EXIT=\$?; stty -g >.after; sleep 600"
}

for prog in vxtladd install; do
    for sig in INT TERM HUP; do
        echo "$prog, SIG$sig"
        rm -rf "$work/run" && mkdir -p "$work/run/c"
        if [[ $prog == vxtladd ]]; then
            printf '1,1,T\r\nQ,1\r\na\r\nb\r\nc\r\nx\r\n' >"$work/run/P.PRO"
            printf '"",0,1' >"$work/run/voxtal.def"
            bin=$vxtladd text="Press ENTER for current Drive/Directory"
        else
            for n in VOXTAL.EXE RIZADI.EXE DAVEVEZI.EXE VXTLADD.EXE DEMO.PRO DEMO.DTA VOXTAL.DOC README INSTALL.EXE; do
                printf '%s' "$n" >"$work/run/$n"
            done
            bin=$install text="(target drive):"
        fi
        before=$(files)
        VOXTAL_DRIVE_C=$work/run/c start "$bin"
        waitfor "$text"
        kill -"$sig" "$(cat "$work/run/.pid")"
        waitfor "EXIT="
        deadline=$((SECONDS + 10))
        until [[ -s $work/run/.after ]]; do ((SECONDS < deadline)) || fail "no mode after the run"; sleep 0.05; done
        cmp -s "$work/run/.before" "$work/run/.after" ||
            fail "terminal mode $(cat "$work/run/.after"), was $(cat "$work/run/.before")"
        [[ $(files) == "$before" ]] || fail "files changed"
        [[ -z $(ls -A "$work/run/c") ]] || fail "drive C changed"
    done
done
echo "all passed"
