#include "dos/files/dropahead.h"

#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

#include "dos/shared/quietthread.h"

namespace {

// The thread's descriptor comes by value, so that it touches nothing of
// the program's while it runs.
void* droploop(void* arg)
{
    int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(arg));
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
    return nullptr;
}

bool worthdropping(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_size >= dropmin; }

}  // namespace

void dastart(dropahead* d, int dirfd, const std::string& old, const std::function<bool(const struct stat&)>& reads)
{
    // Looked at before it is opened, so that no device or FIFO is.
    struct stat was, st;
    if (d->running || ::fstatat(dirfd, old.c_str(), &was, AT_SYMLINK_NOFOLLOW) != 0 || !worthdropping(was))
        return;
    int fd = ::openat(dirfd, old.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (::fstat(fd, &st) != 0 || st.st_dev != was.st_dev || st.st_ino != was.st_ino || !worthdropping(st) ||
        reads(st)) {
        ::close(fd);
        return;
    }
    d->running = startquiet(&d->thread, droploop, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
    if (!d->running)
        ::close(fd);
}

void dastop(dropahead* d)
{
    if (!d->running)
        return;
    pthread_join(d->thread, nullptr);
    d->running = false;
}
