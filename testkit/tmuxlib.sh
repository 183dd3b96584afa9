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
#                                       in the default colours are left out.
#                                       Read through the tests' terminal model
#                                       by $VOXTAL_CAPTURECELLS, which the
#                                       build's tests are given
#   tm_waitfor [-e] TEXT [SECS]         until the screen holds TEXT
#   tm_waitfile FILE [SECS]             until FILE exists and is not empty
#   tm_until MESSAGE COMMAND...         until COMMAND succeeds; tm_fail MESSAGE
#                                       if it does not in time
#   tm_keys KEYS...                     send-keys to the pane
#   tm_installdefaults                  the installer's dialogs answered with
#                                       their defaults, up to its last screen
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
# The servers' sockets in the scratch directory too, so none outlives the run.
export TMUX_TMPDIR=$tm_work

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
    tm_cmd capture-pane -e -p -N -t t | "${VOXTAL_CAPTURECELLS:?should name testkit/capturecells of the build}"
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

tm_installdefaults() {
    tm_waitfor "Please specify the disk drive where"
    tm_keys Enter
    tm_waitfor "Please specify the subdirectory where"
    tm_keys Enter
    tm_waitfor "Is this correct? (Y//N)"
    tm_keys Y
    tm_waitfor "The VOXTAL files are now installed"
}
