#!/usr/bin/env bash
# Tries the installer into a scratch drive: drive C is build/try-drive-c,
# so Enter, Enter, Y installs into build/try-drive-c/VXTL. At the end the
# installer starts a shell there, where voxtal starts the installed
# program; type exit to come back. Builds as scripts/run.sh does
# (progbuild.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/progbuild.sh "$@"

drive=$PWD/build/try-drive-c
rm -rf "$drive"
mkdir -p "$drive"
cd build/programs/package
echo "Drive C is $drive"
VOXTAL_DRIVE_C=$drive exec ./INSTALL.EXE
