// Another user, played for real: uid and gid 65534, nobody's, which owns
// nothing the tests make.
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testkit {

constexpr uid_t stranger = 65534;

// This process becomes the stranger, with no supplementary groups; false
// when it can't (only root can).
inline bool becomestranger() { return setgroups(0, nullptr) == 0 && setgid(stranger) == 0 && setuid(stranger) == 0; }

// Runs f in a forked child as the stranger; whether f returned true.
template <typename F>
bool asstranger(F f)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (!becomestranger())
            _exit(2);
        _exit(f() ? 0 : 1);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

}  // namespace testkit
