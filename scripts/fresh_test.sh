#!/usr/bin/env bash
# The README's set-up on a machine without GoogleTest: in a private mount
# namespace whose GoogleTest files are hidden, on a copy of the sources,
# the gcc preset can't configure (so the files are gone), while
# scripts/run.sh, scripts/tryinstall.sh and the Installing commands build
# the programs alone and work: a combine of the demo files, an install
# into the scratch drive, the installed vxtladd. Run as root, the copy
# belongs to another user, as a checkout run with sudo does, and nothing
# the scripts write under build/ may be left root's. Exits 77, a skip,
# where no mount namespace can be made.
# Usage: fresh_test.sh SOURCEDIR
set -euo pipefail
src=$1
fail() { echo "FAIL: $*"; exit 1; }

if [[ ${1:-} == --inside ]]; then
    shift
    src=$1 work=$2 outeruid=$3
    # Hidden: GoogleTest's headers, CMake files, sources and libraries.
    empty=$work/empty
    mkdir "$empty"
    : >"$work/emptyfile"
    for d in /usr/include/gtest /usr/include/gmock /usr/lib/*/cmake/GTest /usr/lib/cmake/GTest \
        /usr/src/googletest /usr/src/gtest /usr/src/gmock; do
        [[ -d $d ]] && mount --bind "$empty" "$d"
    done
    while IFS= read -r f; do
        mount --bind "$work/emptyfile" "$f"
    done < <(find /usr/lib /usr/local/lib -maxdepth 2 \( -name 'libgtest*' -o -name 'libgmock*' \) -type f 2>/dev/null)
    [[ ! -e /usr/include/gtest/gtest.h ]] || fail "gtest.h still shows"
    # Hidden too: what only the tests use, clang (and its tools) and tmux,
    # each program left as an empty file that can't run.
    for f in /usr/bin/tmux /usr/bin/clang* /usr/lib/llvm-*/bin/clang*; do
        [[ -f $f ]] && mount --bind "$work/emptyfile" "$f"
    done
    ! tmux -V >/dev/null 2>&1 || fail "tmux still runs"
    ! clang++ --version >/dev/null 2>&1 || fail "clang++ still runs"

    # dpkg's record without libgtest-dev, for deps.sh.
    awk -v RS= -v ORS='\n\n' '$0 !~ /^Package: libgtest-dev\n/' /var/lib/dpkg/status >"$work/status"
    mount --bind "$work/status" /var/lib/dpkg/status
    ! dpkg -s libgtest-dev >/dev/null 2>&1 || fail "dpkg still knows libgtest-dev"

    copy=$work/copy
    user=()
    # Only a real root plays the checkout's other owner: a user's namespace
    # (unshare -r) maps the user to uid 0, where nobody is unmapped.
    if [[ $outeruid -eq 0 && -n $(getent passwd nobody) ]]; then
        chown -R nobody: "$copy"
        user=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
    fi
    cd "$copy"
    if ((${#user[@]})); then
        out=$("${user[@]}" bash scripts/deps.sh 2>&1) && fail "deps.sh as a user: status 0 with libgtest-dev missing"
        [[ $out == *"libgtest-dev"* && $out == *"install them as root with: bash scripts/deps.sh"$'\n'"or as a user with sudo:    sudo bash scripts/deps.sh" ]] ||
            fail "deps.sh as a user: $out"
        echo "deps.sh as a user names what is missing and the commands"
    fi
    out=$("${user[@]}" cmake --preset gcc 2>&1) && fail "the gcc preset configured without GoogleTest"
    [[ $out == *GTest* ]] || fail "the gcc preset: $out"
    rm -rf build
    echo "without GoogleTest the gcc preset stops at GTest"

    out=$(printf '\rdemo\rdemo\rdemo2\ry ' | bash scripts/run.sh 2>&1) || fail "run.sh ended with $?: $(tail -c 2000 <<<"$out")"
    cmp -s "$src/package/testdata/combined_demo.dta" build/demo-run/combined.dta ||
        fail "run.sh made no combined.dta: $(tail -c 2000 <<<"$out")"
    echo "run.sh: the programs alone built, the demo combined"

    out=$(printf '\r\rY ' | bash scripts/tryinstall.sh 2>&1) || fail "tryinstall.sh ended with $?: $(tail -c 2000 <<<"$out")"
    [[ $(ls build/try-drive-c/VXTL | wc -l) == 9 ]] || fail "tryinstall.sh installed: $(ls build/try-drive-c/VXTL)"
    echo "tryinstall.sh: installed into the scratch drive"

    if ((${#user[@]})); then
        left=$(find build ! -user nobody | head -n 5)
        [[ -z $left ]] || fail "run as root, the scripts left files of root's: $left"
        echo "run as root, everything under build/ is the checkout owner's"
    fi

    # The package directory of this build of its own: a build copies a
    # file again only when what it is made from changed, to a new file
    # renamed into place (a new inode), the others untouched.
    inodes() { (cd build/programs/package && stat -c '%n %i' * | LC_ALL=C sort); }
    before=$(inodes)
    "${user[@]}" cmake --build --preset programs >/dev/null
    [[ $(inodes) == "$before" ]] || fail "a build with nothing changed made the package anew"
    "${user[@]}" touch package/VOXTAL.DOC
    "${user[@]}" cmake --build --preset programs >/dev/null
    changed=$(diff <(echo "$before") <(inodes) | sed -n 's/^> \([^ ]*\) .*/\1/p') || true
    [[ $changed == VOXTAL.DOC ]] || fail "after VOXTAL.DOC changed, the build made anew: $changed"
    echo "the package directory: a file made anew only when its source changed"

    # The Installing section: the same preset, then the install.
    "${user[@]}" cmake --preset programs >/dev/null
    "${user[@]}" cmake --build --preset programs >/dev/null
    cmake --install build/programs --prefix "$work/prefix" >/dev/null
    # After an install as root, one as the user (the README's two ways).
    mkdir "$work/userprefix"
    ((${#user[@]} == 0)) || chown nobody: "$work/userprefix"
    "${user[@]}" cmake --install build/programs --prefix "$work/userprefix" >/dev/null ||
        fail "after an install as root, the user's install failed"
    [[ -L $work/userprefix/bin/vxtladd ]] || fail "the user's install made no bin/vxtladd"
    [[ $("$work/prefix/bin/vxtladd" --version) == *") "[0-9]* ]] || fail "installed vxtladd --version"
    mkdir "$work/survey"
    cp "$work/prefix/lib/voxtal/package/DEMO.PRO" "$work/prefix/lib/voxtal/package/DEMO.DTA" \
        "$work/prefix/share/voxtal/DEMO2.DTA" "$work/survey/"
    (cd "$work/survey" && printf '\rdemo\rdemo\rdemo2\ry ' | "$work/prefix/bin/vxtladd" >/dev/null)
    cmp -s "$src/package/testdata/combined_demo.dta" "$work/survey/combined.dta" ||
        fail "the installed vxtladd did not combine the demo files"
    echo "the Installing commands: built, installed, the installed vxtladd combines"
    exit 0
fi

if [[ $(id -u) -eq 0 ]]; then
    ns=(unshare -m)
else
    ns=(unshare -rm)
fi
"${ns[@]}" true 2>/dev/null || { echo "skipped: no private mount namespace (${ns[*]}) allowed here"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir "$work/copy"
# The sources as the checkout holds them now, without its build/.
if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$src" && git ls-files -z -co --exclude-standard | tar --null --ignore-failed-read -T - -cf - 2>/dev/null) |
        tar -xf - -C "$work/copy"
else
    (cd "$src" && tar --exclude=./build -cf - .) | tar -xf - -C "$work/copy"
fi
"${ns[@]}" bash "$0" --inside "$src" "$work" "$(id -u)"
