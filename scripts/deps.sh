#!/usr/bin/env bash
# Installs, when run as root, the Debian packages the build and the tests
# need and that this machine lacks; as anyone else it names them and the
# command that installs them, and fails.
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
if ((${#missing[@]})); then
  if [[ $(id -u) -eq 0 ]]; then
    echo "installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
  else
    echo "missing packages: ${missing[*]}" >&2
    echo "install them with: sudo bash scripts/deps.sh${1:+ $1}" >&2
    exit 1
  fi
fi
