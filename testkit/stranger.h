// Another user, played for real: uid and gid 65534, nobody's, which owns
// nothing the tests make.
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "testkit/files.h"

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

// A copy of the program bin that the stranger can reach, for as long as
// the object lives: the checkout may lie in a directory only its owner
// may enter (a home of mode 0700, a mktemp -d). path is empty when no copy
// could be made.
struct strangercopy {
    std::filesystem::path dir;
    std::string path;
    explicit strangercopy(const std::string& bin)
    {
        namespace fs = std::filesystem;
        dir = maketempdir("vxbin");
        std::error_code ec;
        fs::path to = dir / fs::path(bin).filename();
        if (dir.empty() || !fs::copy_file(bin, to, ec))
            return;
        fs::permissions(dir, static_cast<fs::perms>(0755), ec);
        fs::permissions(to, static_cast<fs::perms>(0755), ec);
        path = to.string();
    }
    ~strangercopy() { removetree(dir); }
    strangercopy(const strangercopy&) = delete;
    strangercopy& operator=(const strangercopy&) = delete;
};

}  // namespace testkit
