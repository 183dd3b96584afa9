#include "dos/binfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "dos/drives.h"
#include "dos/hostopen.h"
#include "dos/sink.h"
#include "dos/terminal.h"

namespace {

// The superuser may write any file, yet a file without a single write
// permission bit is what DOS calls read-only, and counts as such for it too.
bool realwritecheck(const std::string& hostpath)
{
    if (faccessat(AT_FDCWD, hostpath.c_str(), W_OK, AT_EACCESS) != 0)
        return false;
    struct stat st;
    return geteuid() != 0 || (stat(hostpath.c_str(), &st) == 0 && (st.st_mode & 0222) != 0);
}

writecheck checker = realwritecheck;

}  // namespace

int binopen(std::string_view dosname, int flags)
{
    conflush();
    std::string host = drvpath(dosname);
    if (host.empty())
        return -1;
    // A file opened only to be read must be an ordinary file, as on DOS,
    // where a directory can't be opened at all; a FIFO is never opened.
    bool readonly = (flags & O_ACCMODE) == O_RDONLY && !(flags & O_CREAT);
    return openhost(host, flags, readonly);
}

int binremove(std::string_view dosname)
{
    conflush();
    std::string host = drvpath(dosname);
    // Only an ordinary file: a drive may name a directory such as /dev.
    struct stat st;
    if (host.empty() || lstat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return unlink(host.c_str()) == 0 ? 0 : -1;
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

int binclose(int handle) { return close(handle) == 0 ? 0 : -1; }

int binchsize(int handle, int64_t size) { return ftruncate(handle, static_cast<off_t>(size)) == 0 ? 0 : -1; }

int keepexec(int from, int to)
{
    struct stat src, dst;
    if (fstat(from, &src) != 0 || fstat(to, &dst) != 0)
        return -1;
    mode_t mask = umask(0);
    umask(mask);
    mode_t exec = src.st_mode & 0111 & ~mask;
    if ((dst.st_mode & 0111) == exec)
        return 0;
    return fchmod(to, (dst.st_mode & 0666) | exec) == 0 ? 0 : -1;
}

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
