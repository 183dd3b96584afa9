#!/usr/bin/env bash
# deps.sh as root and as a user, on a machine of stand-ins: id, dpkg and
# apt-get on PATH play a Debian that lacks some packages. As root it says in
# one line what it installs and nothing else (apt's and dpkg's progress
# lines stay out of sight) unless apt-get fails, when their output and a
# line saying so follow; as a user it names the missing packages and both
# commands, as root and with sudo.
# Usage: deps_test.sh SOURCEDIR
set -euo pipefail
src=$1
fail() { echo "FAIL: $*"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
# The stand-ins: STUB_UID the user, STUB_MISSING the packages dpkg lacks,
# STUB_APTFAIL the apt-get command that fails; apt-get logs its arguments.
cat >"$work/bin/id" <<'STUB'
#!/bin/sh
echo "$STUB_UID"
STUB
cat >"$work/bin/dpkg" <<'STUB'
#!/bin/sh
case " $STUB_MISSING " in *" $2 "*) exit 1 ;; esac
STUB
cat >"$work/bin/apt-get" <<'STUB'
#!/bin/sh
echo "$*" >>"$STUB_LOG"
echo "Selecting previously unselected package $1."
echo "Preparing to unpack ... (progress of $1)" >&2
[ "$1" != "$STUB_APTFAIL" ] || { echo "E: $1 failed" >&2; exit 100; }
STUB
chmod +x "$work/bin/"*

# deps UID MISSING APTFAIL [ARGS]: status in $rc, standard output in $out,
# standard error in $err, apt-get's calls in $calls.
deps() {
    local uid=$1 missing=$2 aptfail=$3
    shift 3
    : >"$work/apt.log"
    set +e
    out=$(PATH=$work/bin:$PATH STUB_UID=$uid STUB_MISSING=$missing STUB_APTFAIL=$aptfail STUB_LOG=$work/apt.log \
        bash "$src/scripts/deps.sh" "$@" 2>"$work/err")
    rc=$?
    set -e
    err=$(<"$work/err")
    calls=$(<"$work/apt.log")
}

deps 0 "" ""
[[ $rc == 0 && -z $out && -z $err && -z $calls ]] || fail "nothing missing: status $rc, $out, $err, $calls"
deps 1000 "" ""
[[ $rc == 0 && -z $out && -z $err ]] || fail "nothing missing, as a user: status $rc, $out, $err"
echo "nothing missing: nothing said, nothing run"

deps 0 "tmux lintian" ""
[[ $rc == 0 && $out == "installing: tmux lintian" && -z $err ]] ||
    fail "as root: status $rc, said: $out / $err"
[[ $calls == "update -qq"$'\n'"install -y -qq tmux lintian" ]] || fail "apt-get was run as: $calls"
deps 0 "g++ clang" "" build
[[ $rc == 0 && $out == "installing: g++" && $calls == *"install -y -qq g++" ]] ||
    fail "build as root: status $rc, $out, $calls"
echo "as root: one line, apt's and dpkg's output out of sight"

for step in update install; do
    deps 0 tmux "$step"
    [[ $rc == 1 && $out == "installing: tmux" ]] || fail "apt-get $step failing: status $rc, $out"
    [[ $err == *"Selecting previously unselected package $step."* && $err == *"E: $step failed"* &&
        $err == *$'\n'"deps.sh: installing tmux failed (apt-get's output above)" ]] ||
        fail "apt-get $step failing said: $err"
done
echo "apt-get failing: its output shown, status 1"

# As a user, with and without "build" (which asks for no tmux).
for entry in "|cmake tmux" "build|cmake"; do
    args=${entry%%|*} want=${entry#*|}
    deps 1000 "cmake tmux" "" ${args:+"$args"}
    [[ $rc == 1 && -z $out && -z $calls ]] || fail "as a user: status $rc, $out, $calls"
    [[ $err == "missing packages: $want"$'\n'"install them as root with: bash scripts/deps.sh${args:+ $args}"$'\n'"or as a user with sudo:    sudo bash scripts/deps.sh${args:+ $args}" ]] ||
        fail "as a user ($args) said: $err"
done
echo "as a user: the missing packages and both commands"
