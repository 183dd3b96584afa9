/*
 * Opens a host path without blocking, then judges the descriptor itself, not the path, before
 * handing it back in blocking mode.
 */
#include "dos/files/openhost.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int openhost(const std::string& path, int flags, bool regularonly)
{
    int fd;
    do
        fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    struct stat st {};
    int fl = ::fcntl(fd, F_GETFL);
    bool refused = ::fstat(fd, &st) != 0 || S_ISFIFO(st.st_mode) || (regularonly && !S_ISREG(st.st_mode));
    if (refused || fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
        // A failed fstat leaves st zeroed, so it counts as no directory and gives EINVAL.
        bool dir = S_ISDIR(st.st_mode);
        ::close(fd);
        // Set after close, which may change errno.
        errno = dir ? EISDIR : EINVAL;
        return -1;
    }
    return fd;
}
