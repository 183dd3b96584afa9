#!/usr/bin/env bash
# Installs, when run as root, the Debian packages the build and the tests
# need and that this machine lacks; as anyone else it names them and the
# commands that install them, and fails. Quiet: one line says what is
# installed, and apt's and dpkg's own output is shown only when they fail.
set -euo pipefail

# "build" asks only for what building the programs needs.
if [[ ${1:-} == build ]]; then
  pkgs=(cmake ninja-build g++)
else
  pkgs=(cmake ninja-build g++ clang clang-format libclang-rt-14-dev libgtest-dev tmux locales dpkg-dev lintian)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
((${#missing[@]})) || exit 0
if [[ $(id -u) -ne 0 ]]; then
  echo "missing packages: ${missing[*]}" >&2
  echo "install them as root with: bash scripts/deps.sh${1:+ $1}" >&2
  echo "or as a user with sudo:    sudo bash scripts/deps.sh${1:+ $1}" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "deps.sh: installing ${missing[*]} failed (apt-get's output above)" >&2
  exit 1
fi
