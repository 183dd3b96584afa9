#!/usr/bin/env bash
# cpack's two packages: a .deb and a .tar.gz, each holding the layout that
# cmake --install makes (the .deb under /usr), file for file, with the
# version the programs print for --version; the unpacked .tar.gz works
# where it lands.
# Usage: cpack_test.sh BUILDDIR CMAKE CPACK VERSION
set -euo pipefail
build=$1 cmake=$2 cpack=$3 version=$4
fail() { echo "FAIL: $*"; exit 1; }
command -v dpkg-deb >/dev/null || { echo "skipped: no dpkg-deb"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cmake" --install "$build" --prefix "$work/ref" >/dev/null
"$cpack" --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    fail "cpack: $(cat "$work/cpack.log")"
deb=$(find "$work/out" -maxdepth 1 -name '*.deb')
tgz=$(find "$work/out" -maxdepth 1 -name '*.tar.gz')
[[ $(basename "$deb") == voxtal_"$version"_*.deb ]] || fail "deb: $(ls "$work/out")"
[[ $(basename "$tgz") == "voxtal-$version-Linux.tar.gz" ]] || fail "tar.gz: $(ls "$work/out")"
[[ $(dpkg-deb -f "$deb" Package) == voxtal ]] || fail "package name $(dpkg-deb -f "$deb" Package)"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "deb version $(dpkg-deb -f "$deb" Version)"

# samelayout DIR: DIR holds what the install holds, each file the same
# bytes with the same execute bit.
samelayout() {
    local dir=$1 f
    [[ $(cd "$dir" && find . ! -type d | LC_ALL=C sort) == $(cd "$work/ref" && find . ! -type d | LC_ALL=C sort) ]] ||
        fail "$dir holds: $(diff <(cd "$dir" && find . ! -type d | sort) <(cd "$work/ref" && find . ! -type d | sort))"
    while IFS= read -r f; do
        cmp -s "$dir/$f" "$work/ref/$f" || fail "$dir/$f differs"
        [[ $(stat -c %a "$dir/$f") == $(stat -c %a "$work/ref/$f") ]] || fail "$dir/$f: mode $(stat -c %a "$dir/$f")"
    done < <(cd "$work/ref" && find . -type f)
}

dpkg-deb -x "$deb" "$work/deb"
[[ $(ls -A "$work/deb") == usr ]] || fail "the deb holds $(ls -A "$work/deb") at its root"
samelayout "$work/deb/usr"
mkdir "$work/tgz"
tar -xzf "$tgz" -C "$work/tgz"
samelayout "$work/tgz/voxtal-$version-Linux"
echo "both packages hold the installed layout"

for prog in "$work/deb/usr/bin/vxtladd" "$work/tgz/voxtal-$version-Linux/bin/voxtal-install"; do
    [[ $("$prog" --version) == *") $version" ]] || fail "$prog --version: $("$prog" --version)"
done
# Unpacked anywhere, voxtal-install finds the package beside it.
mkdir "$work/tmp" "$work/c"
out=$(cd "$work" && printf '\033' | TMPDIR=$work/tmp VOXTAL_DRIVE_C=$work/c "$work/tgz/voxtal-$version-Linux/bin/voxtal-install")
[[ $out == *"Please specify the disk drive where"* ]] || fail "the unpacked voxtal-install: ${out:0:200}"
[[ -z $(ls -A "$work/tmp") ]] || fail "scratch left: $(ls -A "$work/tmp")"
echo "the version and the unpacked package"
