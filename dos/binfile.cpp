#include "dos/binfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "dos/drives.h"
#include "dos/terminal.h"

namespace {

bool realwritecheck(const std::string& hostpath)
{
    return faccessat(AT_FDCWD, hostpath.c_str(), W_OK, AT_EACCESS) == 0;
}

writecheck checker = realwritecheck;

}  // namespace

int binopen(std::string_view dosname, int flags)
{
    conflush();
    std::string host = drvpath(dosname);
    if (host.empty())
        return -1;
    int fd;
    do
        fd = open(host.c_str(), flags | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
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
    const char* p = static_cast<const char*>(buf);
    unsigned done = 0;
    while (done < n) {
        ssize_t w = write(handle, p + done, n - done);
        if (w < 0 && errno == EINTR)
            continue;
        // A write that takes nothing would be tried for ever.
        if (w <= 0)
            return -1;
        done += static_cast<unsigned>(w);
    }
    return static_cast<int>(n);
}

int binclose(int handle) { return close(handle) == 0 ? 0 : -1; }

int binchsize(int handle, int64_t size) { return ftruncate(handle, static_cast<off_t>(size)) == 0 ? 0 : -1; }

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

bool binwritable(std::string_view dosname)
{
    std::string host = drvpath(dosname);
    return !host.empty() && checker(host);
}

void setwritecheck(writecheck check) { checker = check ? check : realwritecheck; }

bool binsamefile(int handle, std::string_view dosname)
{
    std::string host = drvpath(dosname);
    struct stat a, b;
    if (host.empty() || fstat(handle, &a) != 0 || stat(host.c_str(), &b) != 0)
        return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
