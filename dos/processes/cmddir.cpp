#include "dos/processes/cmddir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "dos/files/dosname.h"
#include "dos/files/privdir.h"
#include "dos/shared/sink.h"

namespace {

// The directory made and its commands, kept where a signal handler can
// reach them; its fd is -1 when there is none.
privdir made;
std::span<const shellcmd> commands;

// Single quotes keep every byte as it is, blanks, $, backslashes and
// newlines included; a quote itself ends the quoting, is escaped and
// starts it again.
std::string shquote(std::string_view s)
{
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

bool writecmd(int dir, const char* name, const std::string& text)
{
    int fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0)
        return false;
    // The mode once more: the umask may have taken the execute bit.
    bool ok = writeall(fd, text.data(), text.size()) && ::fchmod(fd, 0700) == 0;
    return ::close(fd) == 0 && ok;
}

// The directory still this user's alone, its path still leading to it, and
// each command an ordinary file of this user's that only this user may
// write: only then may PATH name it.
bool checked(const privdir& d)
{
    struct stat byfd {
    }, bypath{};
    if (!privok(d.fd) || ::fstat(d.fd, &byfd) != 0 || ::lstat(d.path.c_str(), &bypath) != 0 ||
        byfd.st_dev != bypath.st_dev || byfd.st_ino != bypath.st_ino)
        return false;
    for (const shellcmd& c : commands) {
        struct stat st {};
        if (::fstatat(d.fd, c.name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0700 || st.st_nlink != 1)
            return false;
    }
    return true;
}

}  // namespace

std::string mkcmddir(const std::string& target, std::span<const shellcmd> cmds)
{
    rmcmddir();
    commands = cmds;
    privdir d;
    if (!mkprivdir("voxtal-cmds", true, &d))
        return {};
    // The descriptor last: from then on a signal handler finds all it needs.
    std::memcpy(made.leaf, d.leaf, sizeof made.leaf);
    made.parent = d.parent;
    made.path = d.path;
    made.fd = d.fd;
    for (const shellcmd& c : commands) {
        // The program as the directory spells it (a copy may have replaced
        // a file of another case).
        std::string file = findentry(target, c.program);
        std::string text = "#!/bin/sh\nexec " + shquote(target + '/' + (file.empty() ? c.program : file)) + " \"$@\"\n";
        if (!writecmd(made.fd, c.name, text)) {
            rmcmddir();
            return {};
        }
    }
    if (!checked(made)) {
        rmcmddir();
        return {};
    }
    return made.path;
}

void rmcmddir()
{
    if (made.fd < 0)
        return;
    for (const shellcmd& c : commands)
        ::unlinkat(made.fd, c.name, 0);
    rmprivdir(&made);
}
