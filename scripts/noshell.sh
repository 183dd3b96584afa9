#!/usr/bin/env bash
# Fails when the program sources hand text to a shell (system, popen,
# "sh -c") or start a program through a PATH search (execlp, execvp,
# execvpe, posix_spawnp). Tests are not program code and are left out: a
# module's tests beside it (*_test.cpp) and a program's fixtures in its
# tests/ folder. Usage: noshell.sh [ROOT] | noshell.sh --selftest
set -euo pipefail

forbidden='(^|[^A-Za-z0-9_])(system|popen|execlp|execvp|execvpe|posix_spawnp)[[:space:]]*\(|sh -c'

# The program's C++ sources under root.
sources() {
    local root=$1 d
    for d in dos toolkit combiner installer package; do
        [[ -d $root/$d ]] || continue
        find "$root/$d" -type f \( -name '*.cpp' -o -name '*.h' \) ! -name '*_test.cpp' ! -path '*/tests/*'
    done | sort
}

# Prints each offending line (comments left out); status 1 when there is one.
check() {
    local root=$1 found=0 f
    while IFS= read -r f; do
        if grep -nE -- "$forbidden" "$f" | grep -vE '^[0-9]+:[[:space:]]*(//|\*)' | sed "s|^|$f:|"; then
            found=1
        fi
    done < <(sources "$root")
    return $found
}

selftest() {
    local t status=0 form
    t=$(mktemp -d)
    trap 'rm -rf "$t"' RETURN
    mkdir -p "$t/dos" "$t/installer/tests"
    printf '// system( in a comment is fine\nint f() { return filesystem(1) + mysystem (2); }\n' >"$t/dos/clean.cpp"
    printf 'int g() { return system("x"); }\n' >"$t/installer/plain_test.cpp"
    printf 'int g() { return system("x"); }\n' >"$t/installer/tests/fixture.h"
    check "$t" >/dev/null || { echo "selftest: clean sources refused"; status=1; }
    # Only a tests/ folder is left out, not a name that ends like a test's.
    printf 'int g() { return system("x"); }\n' >"$t/installer/contest.h"
    if check "$t" >/dev/null; then
        echo "selftest: not caught outside tests/: contest.h"
        status=1
    fi
    rm "$t/installer/contest.h"
    for form in 'system("ls")' 'popen ("ls", "r")' 'execvp(argv[0], argv)' 'execlp("a", "a", nullptr)' \
        'posix_spawnp(&p, "a", 0, 0, v, e)' 'char s[] = "sh -c";' 'std::system(cmd)'; do
        printf 'void h() { %s; }\n' "$form" >"$t/installer/bad.cpp"
        if check "$t" >/dev/null; then
            echo "selftest: not caught: $form"
            status=1
        fi
    done
    return $status
}

if [[ ${1:-} == --selftest ]]; then
    selftest && echo "noshell selftest passed"
    exit
fi
root=${1:-$(dirname "$0")/..}
if [[ -z $(sources "$root") ]]; then
    echo "FAIL: no program sources under $root"
    exit 1
fi
if ! check "$root"; then
    echo "FAIL: the lines above hand text to a shell or search PATH"
    exit 1
fi
echo "no shell and no PATH search in $(sources "$root" | wc -l) program sources"
