#include "dos/files/binfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "dos/files/drives.h"
#include "dos/files/fileseams.h"
#include "dos/files/openhost.h"
#include "dos/files/scratch.h"
#include "dos/shared/blockhook.h"
#include "dos/shared/sink.h"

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

bool namedonly = false;

std::string fixedname;

constexpr int tries = 100;

// Makes the name with make (true when made) and notes it live in one step
// as far as signals see: made and noted, or neither.
template <typename F>
bool makenoted(const std::string& path, F make)
{
    sigset_t old;
    holdsignals(&old);
    bool ok = make();
    if (ok && !notescratch(path)) {
        unlink(path.c_str());
        ok = false;
        errno = ENOMEM;
    }
    releasesignals(&old);
    return ok;
}

// Gives the unnamed file f a name of its own in its directory.
bool linkunnamed(binnew* f)
{
    std::string self = "/proc/self/fd/" + std::to_string(f->handle);
    for (int k = 0; k < tries; ++k) {
        std::string n = scratchname();
        std::string path = f->dir + "/" + n;
        if (!recordscratch(f->dir, n)) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        if (makenoted(path,
                      [&] { return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0; })) {
            f->scratch = n;
            return true;
        }
        int e = errno;
        unrecordscratch(f->dir, n);
        errno = e;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

}  // namespace

std::string scratchname()
{
    if (!fixedname.empty())
        return std::exchange(fixedname, std::string());
    static uint64_t count = 0;
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    uint64_t x = static_cast<uint64_t>(t.tv_sec) * 1000000007u + static_cast<uint64_t>(t.tv_nsec);
    x ^= (static_cast<uint64_t>(getpid()) << 32) + ++count * 0x9E3779B97F4A7C15u;
    std::string n = "vx";
    for (int k = 0; k < 6; ++k) {
        x ^= x >> 29;
        x *= 0xBF58476D1CE4E5B9u;
        n += "0123456789abcdefghijklmnopqrstuvwxyz"[(x >> 32) % 36];
    }
    return n;
}

bool isscratchname(std::string_view name)
{
    if (name.size() != 8 || !name.starts_with("vx"))
        return false;
    // mkstemp's letters too, which earlier versions' names have.
    for (char c : name.substr(2))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    return true;
}

int createnamed(const std::string& dir, std::string* scratch)
{
    for (int k = 0; k < tries; ++k) {
        std::string n = scratchname();
        std::string path = dir + "/" + n;
        int fd = -1;
        // On the record of the directory's turn before it exists.
        if (!recordscratch(dir, n)) {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        bool made = makenoted(path, [&] {
            do
                fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            while (fd < 0 && errno == EINTR);
            return fd >= 0;
        });
        if (made) {
            *scratch = n;
            return fd;
        }
        int e = errno;
        unrecordscratch(dir, n);
        errno = e;
        // Made but not noted: already removed again.
        if (fd >= 0) {
            int e = errno;
            close(fd);
            errno = e;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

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
    while (left > 0) {
        ssize_t r = ::copy_file_range(from, nullptr, to, nullptr, static_cast<std::size_t>(left), 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;  // not here (another file system, an old kernel), or shorter: read() tells
        left -= r;
    }
    for (;;) {
        int got = binread(from, buf, n);
        if (got <= 0)
            return got;
        if (binwrite(to, buf, static_cast<unsigned>(got)) != got)
            return -1;
    }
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

int bincreate(std::string_view dosname, binnew* f)
{
    beforeblock(blockon::file);
    return hostcreate(hostpath(dosname), f);
}

int hostcreate(const std::string& host, binnew* f)
{
    *f = binnew{};
    std::size_t cut = host.find_last_of('/');
    if (host.empty() || cut == std::string::npos || cut + 1 == host.size()) {
        errno = ENOENT;
        return -1;
    }
    std::string dir = cut == 0 ? std::string("/") : host.substr(0, cut);
    // What holds the name now: an ordinary file that may be written, or a
    // link, which is replaced and never followed.
    struct stat st;
    if (lstat(host.c_str(), &st) == 0) {
        if (S_ISREG(st.st_mode) ? !checker(host) : !S_ISLNK(st.st_mode)) {
            errno = S_ISREG(st.st_mode) ? EACCES : S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
            return -1;
        }
    } else if (errno != ENOENT) {
        return -1;
    }
    // Unnamed until complete, so that a copy cut short, even by a signal,
    // leaves nothing behind; it is linked through /proc.
    int fd = -1;
    if (!namedonly && access("/proc/self/fd", X_OK) == 0) {
        do
            fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        while (fd < 0 && errno == EINTR);
    }
    if (fd < 0)
        fd = createnamed(dir, &f->scratch);
    if (fd < 0)
        return -1;
    f->handle = fd;
    f->dir = dir;
    f->name = host.substr(cut + 1);
    return 0;
}

int binreplace(binnew* f)
{
    bool ok = !f->scratch.empty() || linkunnamed(f);
    if (close(f->handle) != 0)
        ok = false;
    f->handle = -1;
    if (ok) {
        if (renamescratch(f->dir + "/" + f->scratch, f->dir + "/" + f->name)) {
            f->scratch.clear();
            return 0;
        }
    }
    int err = errno;
    bindiscard(f);
    errno = err;
    return -1;
}

void bindiscard(binnew* f)
{
    if (f->handle >= 0)
        close(f->handle);
    f->handle = -1;
    if (!f->scratch.empty())
        removescratch(f->dir + "/" + f->scratch);
    f->scratch.clear();
}

void setnamednew(bool named) { namedonly = named; }

void setscratchname(std::string_view name) { fixedname = name; }

bool binwritable(std::string_view dosname)
{
    std::string host = hostpath(dosname);
    return !host.empty() && checker(host);
}

void setwritecheck(writecheck check) { checker = check ? check : realwritecheck; }

bool binsamefile(int handle, std::string_view dosname)
{
    std::string host = hostpath(dosname);
    struct stat a, b;
    if (host.empty() || fstat(handle, &a) != 0 || lstat(host.c_str(), &b) != 0)
        return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
