#!/usr/bin/env bash
# What a run reports as done survives a power cut: an ext4 file system on a
# loop device, the disk image copied the moment voxtal-install --target and
# a combine from the command line end with status 0, as a power cut would
# leave the disk, and each copy mounted (its journal replayed): every file
# installed is the package's whole, and the combined pair is the new one,
# whole. Needs root and loop devices; skipped where they can't be had.
# Usage: powercut_test.sh BUILDDIR CMAKE
set -euo pipefail
build=$1 cmake=$2
skip() {
    echo "skipped: $*"
    exit 77
}
[[ $(id -u) == 0 ]] || skip "loop devices need root"
for t in losetup mkfs.ext4 mount umount; do
    command -v "$t" >/dev/null || skip "no $t"
done
grep -qw ext4 /proc/filesystems || skip "no ext4 in this kernel"

work=$(mktemp -d)
mnt=$work/mnt
mounted=()
cleanup() {
    local m
    for m in "${mounted[@]}"; do
        umount "$m" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}

"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
pkg=$work/prefix/lib/voxtal/package
mapfile -t nine < <(cd "$pkg" && ls)
vxtladd=$work/prefix/bin/vxtladd

truncate -s 64M "$work/disk.img"
mkfs.ext4 -q -F "$work/disk.img"
mkdir "$mnt"
mount -o loop "$work/disk.img" "$mnt" 2>/dev/null || skip "no loop device may be used here"
mounted+=("$mnt")

# The inputs of the combine and an old pair, on the disk for certain
# before the run, and the pair the run must leave, made elsewhere.
mkdir "$mnt/comb" "$work/ref"
for d in "$mnt/comb" "$work/ref"; do
    cp "$pkg/DEMO.PRO" "$d/P.PRO"
    cp "$pkg/DEMO.DTA" "$d/D1.DTA"
    cp "$pkg/DEMO.DTA" "$d/D2.DTA"
done
echo "old pro" >"$mnt/comb/combined.pro"
echo "old dta" >"$mnt/comb/combined.dta"
sync
(cd "$work/ref" && "$vxtladd" -p P.PRO D1.DTA D2.DTA) || fail "the reference combine"

# cut NAME: the disk as a power cut now would leave it, mounted at
# $work/NAME.
cut() {
    cp --sparse=always "$work/disk.img" "$work/$1.img"
    mkdir "$work/$1"
    mount -o loop "$work/$1.img" "$work/$1"
    mounted+=("$work/$1")
}

"$work/prefix/bin/voxtal-install" --target "$mnt/new/VXTL" >/dev/null || fail "voxtal-install --target"
cut install
(cd "$mnt/comb" && "$vxtladd" -p P.PRO D1.DTA D2.DTA) || fail "the combine"
cut combine

for n in "${nine[@]}"; do
    cmp -s "$pkg/$n" "$work/install/new/VXTL/$n" ||
        fail "after the install, new/VXTL/$n is $(stat -c %s "$work/install/new/VXTL/$n" 2>/dev/null || echo not there) bytes, not the package's $(stat -c %s "$pkg/$n")"
done
echo "every file installed is there whole"
for n in combined.pro combined.dta; do
    cmp -s "$work/ref/$n" "$work/combine/comb/$n" || fail "after the combine, $n is: $(head -c 40 "$work/combine/comb/$n")"
done
echo "the new pair is there whole"
