#!/usr/bin/env bash
# cpack's two packages: a .deb and a .tar.gz, each holding the layout that
# cmake --install --strip makes (the .deb under /usr), file for file, with
# the version the programs print for --version; the unpacked .tar.gz works
# where it lands; lintian finds no error and no warning in the .deb, and
# its programs were built with the hardening flags. cpack run from another
# directory leaves nothing there. Ends with 77, a skip, once the rest has
# passed, where lintian is missing.
# A build without the hardening flags (the sanitizers') skips lintian too.
# Usage: cpack_test.sh BUILDDIR CMAKE CPACK VERSION HARDENED(ON|OFF)
set -euo pipefail
build=$1 cmake=$2 cpack=$3 version=$4 hardened=$5
fail() { echo "FAIL: $*"; exit 1; }
command -v dpkg-deb >/dev/null || { echo "skipped: no dpkg-deb"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cmake" --install "$build" --prefix "$work/ref" --strip >/dev/null
mkdir "$work/cwd"
(cd "$work/cwd" && "$cpack" --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) ||
    fail "cpack: $(cat "$work/cpack.log")"
[[ -z $(ls -A "$work/cwd") ]] || fail "cpack left $(ls -A "$work/cwd") in its directory"
deb=$(find "$work/out" -maxdepth 1 -name '*.deb')
tgz=$(find "$work/out" -maxdepth 1 -name '*.tar.gz')
[[ $(basename "$deb") == voxtal_"$version"_*.deb ]] || fail "deb: $(ls "$work/out")"
[[ $(basename "$tgz") == "voxtal-$version-Linux.tar.gz" ]] || fail "tar.gz: $(ls "$work/out")"
[[ $(dpkg-deb -f "$deb" Package) == voxtal ]] || fail "package name $(dpkg-deb -f "$deb" Package)"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "deb version $(dpkg-deb -f "$deb" Version)"

# samelayout DIR: DIR holds what the install holds, each file the same
# bytes with the same execute bit, each link to the same place.
samelayout() {
    local dir=$1 f
    listing() { (cd "$1" && find . ! -type d -printf '%p %y %l\n' | LC_ALL=C sort); }
    [[ $(listing "$dir") == $(listing "$work/ref") ]] ||
        fail "$dir holds: $(diff <(listing "$dir") <(listing "$work/ref"))"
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

# Debian's checker. Its note about running as root is no finding.
[[ $hardened == ON ]] || { echo "skipped: lintian, as this build has no hardening flags"; exit 77; }
command -v lintian >/dev/null || { echo "skipped: no lintian to check the .deb"; exit 77; }
lintian --display-info "$deb" >"$work/lintian.log" 2>&1 || true
grep -v '^running with root privileges' "$work/lintian.log" >"$work/findings" || true
if grep -q '^[EW]: ' "$work/findings"; then
    fail "lintian: $(grep '^[EW]: ' "$work/findings")"
fi
# No error and no warning; of the notes, none about a hardening flag but
# fortify's: that note says only that no call was found the flag made
# checked (the library's calls take sizes known only at run time), so
# the flag is looked for in every compile command instead.
hardening=$(grep -o 'hardening-no-[a-z-]*' "$work/findings" | sort -u | grep -v '^hardening-no-fortify-functions$' || true)
[[ -z $hardening ]] || fail "lintian: $hardening"
commands=$(grep -c '"command":' "$build/compile_commands.json")
fortified=$(grep '"command":' "$build/compile_commands.json" | grep -c -- '-D_FORTIFY_SOURCE=2') || true
((commands > 0 && fortified == commands)) || fail "-D_FORTIFY_SOURCE=2 in $fortified of $commands compile commands"
echo "lintian: no error, no warning, the hardening flags in place"
