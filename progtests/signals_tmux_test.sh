#!/usr/bin/env bash
# Both programs in a real terminal (tmux): SIGINT, SIGTERM and SIGHUP while
# a dialog waits for a key end the program, give the terminal back in the
# mode `stty -g` saw before the start, and change no file. SIGTTIN and
# SIGTTOU stop either as Ctrl-Z does.
# Usage: signals_tmux_test.sh VXTLADD INSTALL
set -euo pipefail

mapfile -t nine < "$(dirname "$0")/../package/files.txt"
# shellcheck source=../testkit/tmuxlib.sh
source "$(dirname "$0")/../testkit/tmuxlib.sh"

vxtladd=$1 install=$2
run=$tm_work/run

# Every file below the run directory with its checksum.
files() { (cd "$run" && find . -type f ! -name '.*' -print0 | sort -z | xargs -0 -r md5sum); }

# A new run directory with an empty drive C and what prog needs to show
# its first dialog; sets bin and text, which that dialog shows.
prepare() {
    rm -rf "$run" && mkdir -p "$run/c"
    if [[ $1 == vxtladd ]]; then
        printf '"",0,1' >"$run/voxtal.def"
        bin=$vxtladd text="Press ENTER for current Drive/Directory"
    else
        for n in "${nine[@]}"; do
            printf '%s' "$n" >"$run/$n"
        done
        bin=$install text="(target drive):"
    fi
}

for prog in vxtladd install; do
    for sig in INT TERM HUP; do
        echo "$prog, SIG$sig"
        prepare "$prog"
        if [[ $prog == vxtladd ]]; then
            printf '1,1,T\r\nQ,1\r\na\r\nb\r\nc\r\nx\r\n' >"$run/P.PRO"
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
# SIGTTIN and SIGTTOU stop a program as Ctrl-Z does: terminal given back
# first, the screen redrawn on fg. The program runs as a foreground job of
# an interactive shell: in a bare pty its process group would be orphaned,
# and the kernel discards a default stop there.
for prog in vxtladd install; do
    for sig in TTIN TTOU; do
        echo "$prog, SIG$sig, then fg"
        prepare "$prog"
        tm_start 80 25 "$run" env -i PATH="$PATH" TERM=screen PS1='ready$ ' VOXTAL_DRIVE_C="$run/c" \
            bash --norc --noprofile -i
        tm_waitfor 'ready$'
        tm_keys -l "stty -g >.before; '$bin'"
        tm_keys Enter
        tm_waitfor "$text"
        shell=$(tm_cmd display -p -t t '#{pane_pid}')
        job() { pgrep -P "$shell"; }
        tm_until "no job" job >/dev/null
        pid=$(job)
        kill -"$sig" "$pid"
        tm_until "not stopped" test "$(ps -o stat= -p "$pid" | cut -c1)" = T
        tm_until "cursor hidden or alternate screen left on" tm_givenback
        tm_waitfor "Stopped"
        tm_keys -l "stty -g >.stopped"
        tm_keys Enter
        tm_waitfile "$run/.stopped"
        cmp -s "$run/.before" "$run/.stopped" || tm_fail "terminal mode $(cat "$run/.stopped") while stopped"
        tm_keys -l fg
        tm_keys Enter
        tm_waitfor "$text"
        tm_until "the alternate screen not taken again" test "$(tm_cmd display -p -t t '#{alternate_on}')" = 1
        kill -TERM "$pid"
        tm_waitfor 'ready$'
        tm_until "cursor hidden or alternate screen left on" tm_givenback
    done
done
echo "all passed"
