#!/usr/bin/env bash
# Tries the installer into a scratch drive: drive C is build/try-drive-c,
# so Enter, Enter, Y installs into build/try-drive-c/VXTL. At the end the
# installer starts a shell there, where voxtal starts the installed
# program; type exit to come back. Builds with the programs preset, as
# scripts/run.sh does.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh build
source scripts/asowner.sh "$@"
cmake --preset programs >/dev/null
cmake --build --preset programs --target package_dir >/dev/null

drive=$PWD/build/try-drive-c
rm -rf "$drive"
mkdir -p "$drive"
cd build/programs/package
echo "Drive C is $drive"
VOXTAL_DRIVE_C=$drive exec ./INSTALL.EXE
