#!/usr/bin/env bash
# Builds the gcc preset and starts the combiner in a fresh demo directory
# holding a profile and two data files made with it: type Enter, demo,
# demo, demo2 and Y to see a combine.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset gcc >/dev/null
cmake --build --preset gcc --target vxtladd >/dev/null

demo=build/demo-run
rm -rf "$demo"
mkdir -p "$demo"
cp combiner/demo/DEMO.PRO combiner/demo/DEMO.DTA combiner/demo/DEMO2.DTA "$demo/"
cd "$demo"
echo "Demo directory: $PWD"
exec ../gcc/combiner/vxtladd
