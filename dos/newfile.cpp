#include "dos/newfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>

#include "dos/fileseams.h"
#include "dos/scratch.h"

namespace {

bool realwritecheck(const std::string& path)
{
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        return false;
    struct stat st;
    return ::geteuid() != 0 || (::stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) != 0);
}

writecheck checker = realwritecheck;

bool namedonly = false;

// A name for a new file that no other is likely to have; the file is made
// with O_EXCL, and a taken name means another try.
std::string scratchname()
{
    static uint64_t count = 0;
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    uint64_t x = static_cast<uint64_t>(t.tv_sec) * 1000000007u + static_cast<uint64_t>(t.tv_nsec);
    x ^= (static_cast<uint64_t>(::getpid()) << 32) + ++count * 0x9E3779B97F4A7C15u;
    std::string n = "vx";
    for (int k = 0; k < 6; ++k) {
        x ^= x >> 29;
        x *= 0xBF58476D1CE4E5B9u;
        n += "0123456789abcdefghijklmnopqrstuvwxyz"[(x >> 32) % 36];
    }
    return n;
}

constexpr int tries = 100;

// The path the signal handler knows a scratch name of dir by.
std::string pathin(const std::string& dir, const std::string& n) { return dir == "." ? n : dir + "/" + n; }

// Makes the name with make (true when made) and notes it live in one step
// as far as signals see: made and noted, or neither.
template <typename F>
bool makenoted(int dirfd, const std::string& dir, const std::string& n, F make)
{
    sigset_t old;
    holdsignals(&old);
    bool ok = make();
    if (ok && !notescratch(pathin(dir, n))) {
        ::unlinkat(dirfd, n.c_str(), 0);
        ok = false;
        errno = ENOMEM;
    }
    releasesignals(&old);
    return ok;
}

// A new file of its own name in dir, 0600.
int createnamed(int dirfd, const std::string& dir, std::string* scratch)
{
    for (int k = 0; k < tries; ++k) {
        std::string n = scratchname();
        int fd = -1;
        makenoted(dirfd, dir, n, [&] {
            do
                fd = ::openat(dirfd, n.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            while (fd < 0 && errno == EINTR);
            return fd >= 0;
        });
        if (fd >= 0) {
            *scratch = n;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// Gives the unnamed file f a name of its own in its directory.
bool linkunnamed(newfile* f)
{
    std::string self = "/proc/self/fd/" + std::to_string(f->fd);
    for (int k = 0; k < tries; ++k) {
        std::string n = scratchname();
        if (makenoted(f->dirfd, f->dir, n, [&] {
                return ::linkat(AT_FDCWD, self.c_str(), f->dirfd, n.c_str(), AT_SYMLINK_FOLLOW) == 0;
            })) {
            f->scratch = n;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

void closedir(newfile* f)
{
    if (f->owndir && f->dirfd >= 0)
        ::close(f->dirfd);
    f->dirfd = -1;
    f->owndir = false;
}

// The rename that puts a file in place: signals see it renamed and no
// longer scratch, or neither.
bool putname(std::string_view noted, int fromdir, const std::string& from, int todir, const std::string& to)
{
    return renamescratchat(noted, fromdir, from, todir, to);
}

}  // namespace

unsigned umaskbits()
{
    mode_t m = ::umask(0);
    ::umask(m);
    return static_cast<unsigned>(m);
}

bool maywrite(const std::string& path) { return checker(path); }

int keepsbecause(const std::string& path, bool follow)
{
    struct stat st;
    if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0 || S_ISLNK(st.st_mode))
        return 0;
    if (!S_ISREG(st.st_mode))
        return S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
    return checker(path) ? 0 : EACCES;
}

int holdnew(const std::string& host, newfile* f)
{
    *f = newfile{};
    std::size_t cut = host.find_last_of('/');
    if (host.empty() || cut == std::string::npos || cut + 1 == host.size()) {
        errno = ENOENT;
        return -1;
    }
    // What holds the name now: an ordinary file that may be written, or a
    // link, which is replaced and never followed.
    struct stat st;
    if (::lstat(host.c_str(), &st) != 0 && errno != ENOENT)
        return -1;
    if (int e = keepsbecause(host, false); e != 0) {
        errno = e;
        return -1;
    }
    std::string dir = cut == 0 ? std::string("/") : host.substr(0, cut);
    int dirfd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0)
        return -1;
    if (holdnewat(dirfd, dir, std::string_view(host).substr(cut + 1), f) != 0) {
        int e = errno;
        ::close(dirfd);
        errno = e;
        return -1;
    }
    f->owndir = true;
    return 0;
}

int holdnewat(int dirfd, const std::string& dir, std::string_view name, newfile* f)
{
    *f = newfile{};
    // Unnamed until complete, so that a file cut short, even by a signal,
    // leaves nothing behind; it is linked through /proc.
    int fd = -1;
    if (!namedonly && ::access("/proc/self/fd", X_OK) == 0) {
        do
            fd = ::openat(dirfd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        while (fd < 0 && errno == EINTR);
    }
    if (fd < 0)
        fd = createnamed(dirfd, dir, &f->scratch);
    if (fd < 0)
        return -1;
    f->fd = fd;
    f->dirfd = dirfd;
    f->dir = dir;
    f->name = name;
    return 0;
}

int holdnamed(std::string_view dir, std::string* path)
{
    std::string d(dir);
    int dirfd = ::open(d.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0)
        return -1;
    std::string n;
    int fd = createnamed(dirfd, d, &n);
    int e = errno;
    ::close(dirfd);
    errno = e;
    if (fd < 0)
        return -1;
    // It is to become an ordinary output.
    ::fchmod(fd, 0666 & ~umaskbits());
    *path = pathin(d, n);
    return fd;
}

int commitnew(newfile* f)
{
    bool ok = !f->scratch.empty() || linkunnamed(f);
    if (::close(f->fd) != 0)
        ok = false;
    f->fd = -1;
    if (ok && putname(pathin(f->dir, f->scratch), f->dirfd, f->scratch, f->dirfd, f->name)) {
        f->scratch.clear();
        closedir(f);
        return 0;
    }
    int err = errno;
    rollbacknew(f);
    errno = err;
    return -1;
}

void rollbacknew(newfile* f)
{
    if (f->fd >= 0)
        ::close(f->fd);
    f->fd = -1;
    if (!f->scratch.empty())
        removescratchat(pathin(f->dir, f->scratch), f->dirfd, f->scratch);
    f->scratch.clear();
    closedir(f);
}

bool placenamed(std::string_view noted, const std::string& src, const std::string& dst)
{
    struct stat st;
    bool there = ::stat(dst.c_str(), &st) == 0;
    if (there && !S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
        return false;
    }
    // A replaced output keeps the bits its owner gave it, not the umask's.
    if (there && ::chmod(src.c_str(), st.st_mode & 0777) != 0)
        return false;
    return putname(noted, AT_FDCWD, src, AT_FDCWD, dst);
}

bool syncfile(int fd)
{
    int r;
    do
        r = ::fsync(fd);
    while (r != 0 && errno == EINTR);
    return r == 0;
}

bool syncdir(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = syncfile(fd) || errno == EINVAL;
    ::close(fd);
    return ok;
}

void takenotes(void (*)(std::string_view, std::string_view, int)) {}

void setnamednew(bool named) { namedonly = named; }

void setwritecheck(writecheck check) { checker = check ? check : realwritecheck; }
