#!/usr/bin/env bash
# The main job: builds the programs and the package alone (progbuild.sh),
# then starts the combiner in a fresh scratch copy of the package with
# DEMO2.DTA beside it. Type Enter, demo, demo, demo2 and Y to see a
# combine.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/progbuild.sh "$@"

demo=build/demo-run
rm -rf "$demo"
mkdir -p "$demo"
cp build/programs/package/* build/programs/DEMO2.DTA "$demo/"
cd "$demo"
echo "Demo directory: $PWD"
exec ./VXTLADD.EXE
