#include "dos/files/binfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "dos/files/drives.h"
#include "dos/files/newfile.h"
#include "dos/files/openhost.h"
#include "dos/files/syncahead.h"
#include "dos/shared/blockhook.h"
#include "dos/shared/sink.h"

int binopen(std::string_view dosname, int flags)
{
    beforeblock(blockon::file);
    std::string host = hostpath(dosname);
    if (host.empty())
        return -1;
    // A file opened only to be read must be an ordinary file, as on DOS,
    // where a directory can't be opened at all; a FIFO is never opened.
    bool readonly = (flags & O_ACCMODE) == O_RDONLY && !(flags & O_CREAT);
    return openhost(host, flags, readonly);
}

int binread(int handle, void* buf, unsigned n)
{
    ssize_t r;
    do
        r = read(handle, buf, n);
    while (r < 0 && errno == EINTR);
    return r < 0 ? -1 : static_cast<int>(r);
}

int binwrite(int handle, const void* buf, unsigned n)
{
    return writeall(handle, static_cast<const char*>(buf), n) ? static_cast<int>(n) : -1;
}

int bincopy(int from, int to, void* buf, unsigned n)
{
    // Only the length fstat reports goes by the kernel: a file such as one
    // in /proc reports none, and its true end (or its read error) shows
    // only to read().
    struct stat st;
    off_t left = ::fstat(from, &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : 0;
    // A large copy goes on to the disk while it is made, so that the sync
    // that ends it has little left.
    syncahead ahead;
    off_t done = 0, posted = 0;
    auto grown = [&](off_t by) {
        done += by;
        if (done - posted >= aheadevery) {
            sapost(&ahead, to, done);
            posted = done;
        }
    };
    while (left > 0) {
        ssize_t r = ::copy_file_range(from, nullptr, to, nullptr,
                                      static_cast<std::size_t>(std::min<off_t>(left, aheadevery)), 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;  // not here (another file system, an old kernel), or shorter: read() tells
        left -= r;
        grown(r);
    }
    int result;
    for (;;) {
        int got = binread(from, buf, n);
        if (got <= 0) {
            result = got;
            break;
        }
        if (binwrite(to, buf, static_cast<unsigned>(got)) != got) {
            result = -1;
            break;
        }
        grown(got);
    }
    int err = errno;
    if (int e = sastop(&ahead); e != 0 && result == 0) {
        result = -1;
        err = e;
    }
    errno = err;
    return result;
}

int binclose(int handle) { return close(handle) == 0 ? 0 : -1; }

int getftime(int handle, ftime* t)
{
    struct stat st;
    if (fstat(handle, &st) != 0)
        return -1;
    t->sec = st.st_mtim.tv_sec;
    t->nsec = st.st_mtim.tv_nsec;
    return 0;
}

int setftime(int handle, const ftime* t)
{
    timespec ts[2];
    ts[0].tv_sec = 0;
    ts[0].tv_nsec = UTIME_OMIT;  // DOS keeps no access time
    ts[1].tv_sec = static_cast<time_t>(t->sec);
    ts[1].tv_nsec = t->nsec;
    return futimens(handle, ts) == 0 ? 0 : -1;
}

int getfmode(int handle, unsigned* mode)
{
    struct stat st;
    if (fstat(handle, &st) != 0)
        return -1;
    *mode = st.st_mode & 0777;
    return 0;
}

int setfmode(int handle, unsigned mode) { return fchmod(handle, static_cast<mode_t>(mode & 0777)) == 0 ? 0 : -1; }

int bincreate(std::string_view dosname, newfile* f)
{
    beforeblock(blockon::file);
    return holdnew(hostpath(dosname), f);
}

bool binwritable(std::string_view dosname)
{
    std::string host = hostpath(dosname);
    return !host.empty() && maywrite(host);
}

bool binsamefile(int handle, std::string_view dosname)
{
    std::string host = hostpath(dosname);
    struct stat a, b;
    if (host.empty() || fstat(handle, &a) != 0 || lstat(host.c_str(), &b) != 0)
        return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
