# Sourced by the terminal tests: runs a program in a tmux pane on a private
# server and reads the screen back. Every wait is for a state (the screen, a
# file, the terminal as it ends up), polled; the deadline, $tm_patience
# seconds unless told, only bounds a wait that fails.
#
#   tm_start COLS ROWS DIR COMMAND...   new server and session "t" running
#                                       COMMAND in DIR: one word is a shell
#                                       command, more are run as they are
#   tm_run COLS ROWS DIR PROGRAM ARGS   the same for one program, through
#                                       testkit/pane.sh: its pid goes to
#                                       $tm_work/pid; when it ends, its status
#                                       and the terminal's stty -a go to
#                                       $tm_work/result and the pane stays
#   tm_ended STATUS                     waits for that end and checks the status
#                                       and the terminal given back: cooked
#                                       mode, cursor shown, no alternate screen
#   tm_screen [-e]                      the screen (with -e: colours too)
#   tm_cells                            the screen as it looks, one cell a line:
#                                       the character and background, and the
#                                       foreground and other attributes of a
#                                       non-blank (how a repaint sets those of a
#                                       blank cell is its own business); blanks
#                                       in the default colours are left out
#   tm_waitfor [-e] TEXT [SECS]         until the screen holds TEXT
#   tm_waitfile FILE [SECS]             until FILE exists and is not empty
#   tm_until MESSAGE COMMAND...         until COMMAND succeeds; tm_fail MESSAGE
#                                       if it does not in time
#   tm_keys KEYS...                     send-keys to the pane
#   tm_fail MESSAGE                     prints it and the screen, exits 1
#   tm_cmd ARGS...                      any other tmux command on the server
#
# $tm_work is a scratch directory removed at exit, with the server. A run
# without tmux exits 77 (CTest's skip code).

command -v tmux >/dev/null || { echo "skipped: tmux is not installed (scripts/deps.sh installs it)"; exit 77; }
export LC_ALL=C.UTF-8

tm_kit=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tm_sock=
tm_runs=0
tm_patience=30
tm_work=$(mktemp -d)

tm_cmd() { tmux -L "$tm_sock" "$@"; }

tm_stop() { [[ -z $tm_sock ]] || tmux -L "$tm_sock" kill-server 2>/dev/null || true; }

trap 'tm_stop; rm -rf "$tm_work"' EXIT

# A server of its own for each run, so that no run meets one still going away.
tm_start() {
    tm_stop
    tm_sock=tmtest-$$-$((++tm_runs))
    local cols=$1 rows=$2 dir=$3
    shift 3
    SHELL=/bin/sh tmux -L "$tm_sock" -f /dev/null new-session -d -x "$cols" -y "$rows" -s t -c "$dir" -- "$@"
}

tm_run() {
    local cols=$1 rows=$2 dir=$3
    shift 3
    rm -f "$tm_work/pid" "$tm_work/result"
    tm_start "$cols" "$rows" "$dir" sh "$tm_kit/pane.sh" "$tm_work" "$@"
}

tm_pid() { tm_waitfile "$tm_work/pid" && cat "$tm_work/pid"; }

tm_ended() {
    tm_waitfile "$tm_work/result"
    local got
    got=$(sed -n 1p "$tm_work/result")
    [[ $got == "status=$1" ]] || tm_fail "ended with $got, not status=$1"
    local words
    words=" $(tr -s ' ;\n' ' ' <"$tm_work/result") "
    [[ $words == *" icanon "* && $words == *" echo "* ]] || tm_fail "not cooked mode afterwards: $(cat "$tm_work/result")"
    # The pane may take the program's last bytes after the result is there.
    tm_until "cursor hidden or alternate screen left on" tm_givenback
}

# The pane shows the cursor and the main screen.
tm_givenback() { [[ $(tm_cmd display -p -t t '#{cursor_flag} #{alternate_on}') == "1 0" ]]; }

tm_screen() {
    if [[ ${1-} == -e ]]; then
        tm_cmd capture-pane -e -p -t t
    else
        tm_cmd capture-pane -p -t t
    fi
}

tm_cells() {
    tm_cmd capture-pane -e -p -N -t t | LC_ALL=C awk '
        BEGIN {
            fg = bg = "-"; bold = blink = 0
            for (i = 128; i < 192; i++) cont = cont sprintf("%c", i)  # UTF-8 continuation bytes
        }
        {
            line = $0; x = 0
            while (length(line) > 0) {
                if (substr(line, 1, 2) == "\033[") {
                    match(line, /^\033\[[0-9;]*[@-~]/)
                    seq = substr(line, 3, RLENGTH - 2); line = substr(line, RLENGTH + 1)
                    if (substr(seq, length(seq)) != "m") continue
                    n = split(substr(seq, 1, length(seq) - 1), p, ";")
                    if (n == 0) { n = 1; p[1] = 0 }
                    for (i = 1; i <= n; i++) {
                        v = p[i] + 0
                        if (v == 0) { fg = bg = "-"; bold = blink = 0 }
                        else if (v == 1 || v == 22) bold = v == 1
                        else if (v == 5 || v == 25) blink = v == 5
                        else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97)) fg = v
                        else if (v == 39) fg = "-"
                        else if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107)) bg = v
                        else if (v == 49) bg = "-"
                        else if (v == 38 || v == 48) {
                            c = p[i + 1] == 5 ? p[i + 1] ";" p[i + 2] : p[i + 1] ";" p[i + 2] ";" p[i + 3] ";" p[i + 4]
                            i += p[i + 1] == 5 ? 2 : 4
                            if (v == 38) fg = c; else bg = c
                        }
                    }
                    continue
                }
                ch = substr(line, 1, 1); line = substr(line, 2); x++
                while (line != "" && index(cont, substr(line, 1, 1))) { ch = ch substr(line, 1, 1); line = substr(line, 2) }
                if (ch != " ") print NR, x, ch, bg, fg, bold, blink
                else if (bg != "-") print NR, x, "blank", bg
            }
        }'
}

tm_fail() {
    echo "FAIL: $*"
    echo "--- screen:"
    tm_screen 2>/dev/null || true
    exit 1
}

tm_until() {
    local msg=$1
    shift
    local deadline=$((SECONDS + ${tm_secs:-$tm_patience}))
    until "$@"; do
        ((SECONDS < deadline)) || tm_fail "$msg"
        sleep 0.05
    done
}

# tm_holds [-e] TEXT: the screen holds TEXT now.
tm_holds() {
    local e=()
    if [[ $1 == -e ]]; then e=(-e); shift; fi
    local now
    now=$(tm_screen "${e[@]}" 2>/dev/null) && [[ $now == *"$1"* ]]
}

tm_waitfor() {
    local e=()
    if [[ $1 == -e ]]; then e=(-e); shift; fi
    tm_secs=${2:-} tm_until "no \"$1\" on the screen" tm_holds "${e[@]}" "$1"
}

tm_waitfile() { tm_secs=${2:-} tm_until "no $1" test -s "$1"; }

tm_keys() { tm_cmd send-keys -t t "$@"; }
