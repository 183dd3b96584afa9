#!/bin/sh
# The command of a tmux pane in the terminal tests, in C++ (testkit/tmuxpane.h)
# and in shell (testkit/tmuxlib.sh) alike:
#   pane.sh WORK PROGRAM ARGS...
# An inner shell writes its pid to WORK/pid and execs the program, so that
# the pid is the program's. When the program ends, its status and the
# terminal's stty -a go to WORK/result, and the pane stays: a dead pane has
# no cursor to look at. This shell outlives a signal to the program and a
# Ctrl-C in the pane.
work=$1
shift
trap : INT QUIT TERM
sh -c 'echo $$ >"$0"; exec "$@"' "$work/pid" "$@"
echo "status=$?" >"$work/result.tmp"
stty -a >>"$work/result.tmp"
mv "$work/result.tmp" "$work/result"
exec sleep 600
