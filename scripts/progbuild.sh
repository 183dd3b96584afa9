# Sourced by the scripts that try the programs (run.sh, tryinstall.sh):
# the Debian packages building needs (deps.sh build), the checkout's owner
# (asowner.sh), then the programs and the package built quietly with the
# programs preset (no tests, so nothing but what deps.sh build installs).
# Usage: source scripts/progbuild.sh "$@"   (in the checkout's top
# directory, from a script in scripts/)
bash scripts/deps.sh build
source scripts/asowner.sh "$@"
cmake --preset programs >/dev/null
cmake --build --preset programs --target package_dir >/dev/null
