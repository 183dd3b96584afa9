#include "dos/files/newfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <algorithm>
#include <cstdint>
#include <utility>

#include "dos/shared/blockhook.h"
#include "dos/files/fileseams.h"
#include "dos/files/scratch.h"
#include "dos/shared/sink.h"

namespace {

bool realwritecheck(const std::string& path)
{
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        return false;
    struct stat st;
    return ::geteuid() != 0 || (::stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) != 0);
}

writecheck checker = realwritecheck;

placewatch watch = nullptr;

// A close that keeps the errno of what failed before it.
void closekeep(int fd)
{
    int e = errno;
    ::close(fd);
    errno = e;
}

bool fsyncfd(int fd)
{
    int r;
    do
        r = ::fsync(fd);
    while (r != 0 && errno == EINTR);
    return r == 0;
}

// The directory of the descriptor dirfd (O_PATH or not) synced; one
// that can't be read can't be synced, nor can some file systems' at all.
bool syncdirat(int dirfd)
{
    int fd = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno == EACCES;
    if (watch)
        watch('d', fd, nullptr, nullptr);
    bool ok = fsyncfd(fd) || errno == EINVAL;
    closekeep(fd);
    return ok;
}

bool namedonly = false;

// The name the next named new file tries first (fileseams.h).
std::string fixedname;

}  // namespace

std::string scratchname(const char* stem)
{
    if (!fixedname.empty())
        return std::exchange(fixedname, std::string());
    static uint64_t count = 0;
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    uint64_t x = static_cast<uint64_t>(t.tv_sec) * 1000000007u + static_cast<uint64_t>(t.tv_nsec);
    x ^= (static_cast<uint64_t>(::getpid()) << 32) + ++count * 0x9E3779B97F4A7C15u;
    std::string n = stem;
    for (int k = 0; k < 6; ++k) {
        x ^= x >> 29;
        x *= 0xBF58476D1CE4E5B9u;
        n += "0123456789abcdefghijklmnopqrstuvwxyz"[(x >> 32) % 36];
    }
    return n;
}

bool isscratchname(std::string_view name)
{
    std::string_view rest = name.starts_with("vxt") && name.size() == 9 ? name.substr(3)
                            : name.starts_with("vx")                    ? name.substr(2)
                                                                        : std::string_view();
    if (rest.size() != 6)
        return false;
    for (char c : rest)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    return true;
}

namespace {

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

// The stems of scratch names: a binary file's, and a named output's of
// holdnamed, which a run under its directory's lock knows for its own
// program's (the combiner's) when one is left behind.
constexpr char binstem[] = "vx";
constexpr char outstem[] = "vxt";

// A new file of its own name in dir, 0600.
int createnamed(int dirfd, const std::string& dir, std::string* scratch, const char* stem)
{
    for (int k = 0; k < tries; ++k) {
        std::string n = scratchname(stem);
        int fd = -1;
        // On the record of the directory's turn before it exists.
        if (!recordscratch(dir, n)) {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        bool made = makenoted(dirfd, dir, n, [&] {
            do
                fd = ::openat(dirfd, n.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            while (fd < 0 && errno == EINTR);
            return fd >= 0;
        });
        if (made) {
            *scratch = n;
            return fd;
        }
        // Made but not noted: already removed again.
        if (fd >= 0)
            closekeep(fd);
        int e = errno;
        unrecordscratch(dir, n);
        errno = e;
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
        std::string n = scratchname(binstem);
        if (!recordscratch(f->dir, n)) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        if (makenoted(f->dirfd, f->dir, n,
                      [&] { return ::linkat(AT_FDCWD, self.c_str(), f->dirfd, n.c_str(), AT_SYMLINK_FOLLOW) == 0; })) {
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

void closedir(newfile* f)
{
    if (f->owndir && f->dirfd >= 0)
        ::close(f->dirfd);
    f->dirfd = -1;
    f->owndir = false;
}

// The lines for standard error, a fixed few: a run replaces few files.
struct groupnote {
    std::string path;
    gid_t gid;
    int err;
};
std::array<groupnote, 4> notes;
std::size_t nnotes = 0;

// The new file fd takes the owner and group of the regular file at name
// in dirfd that it replaces, as far as this process may give them: any
// for the superuser, else a group it is in. The group it could not keep is
// noted for standard error.
void keepowner(int fd, int dirfd, const std::string& name, const std::string& shown)
{
    int old = ::openat(dirfd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (old < 0)
        return;
    struct stat was, now;
    bool judged = ::fstat(old, &was) == 0 && S_ISREG(was.st_mode) && ::fstat(fd, &now) == 0;
    ::close(old);
    if (!judged || (was.st_uid == now.st_uid && was.st_gid == now.st_gid))
        return;
    if (::fchown(fd, was.st_uid, was.st_gid) == 0 || was.st_gid == now.st_gid)
        return;
    if (::fchown(fd, static_cast<uid_t>(-1), was.st_gid) == 0)
        return;
    if (nnotes < notes.size())
        notes[nnotes++] = {shown, was.st_gid, errno};
}

// The directory a path names its file in.
std::string dirof(const std::string& path)
{
    std::size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? std::string(".") : cut == 0 ? std::string("/") : path.substr(0, cut);
}

// The rename that puts a file in place, the file synced before: signals
// see it renamed and no longer scratch, or neither.
bool putname(std::string_view noted, int fromdir, const std::string& from, int todir, const std::string& to)
{
    if (watch)
        watch('r', fromdir, from.c_str(), to.c_str());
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
    struct stat ent;
    if (::lstat(path.c_str(), &ent) != 0)
        return 0;
    struct stat st = ent;
    if (follow && S_ISLNK(ent.st_mode) && ::stat(path.c_str(), &st) != 0)
        st = ent;  // a link that leads nowhere is replaced
    if (!S_ISLNK(st.st_mode)) {
        if (!S_ISREG(st.st_mode))
            return S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
        if (!checker(path))
            return EACCES;
    }
    // In a sticky directory (as /tmp) only the owner of an entry or of the
    // directory may rename over it: another user's file or link there
    // would fail the commit, after the work.
    struct stat dir;
    if (::geteuid() == 0 || ent.st_uid == ::geteuid() || ::stat(dirof(path).c_str(), &dir) != 0)
        return 0;
    return (dir.st_mode & S_ISVTX) && dir.st_uid != ::geteuid() ? EPERM : 0;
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
        closekeep(dirfd);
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
        fd = createnamed(dirfd, dir, &f->scratch, binstem);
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
    int fd = createnamed(dirfd, d, &n, outstem);
    closekeep(dirfd);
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
    if (ok)
        keepowner(f->fd, f->dirfd, f->name, f->dir + "/" + f->name);
    ok = ok && (!f->durable || syncfile(f->fd));
    if (::close(f->fd) != 0)
        ok = false;
    f->fd = -1;
    if (ok && putname(pathin(f->dir, f->scratch), f->dirfd, f->scratch, f->dirfd, f->name)) {
        f->scratch.clear();
        ok = !f->durable || syncdirat(f->dirfd);
        int e = errno;
        closedir(f);
        errno = e;
        return ok ? 0 : -1;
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

bool readynamed(const std::string& src, const std::string& dst)
{
    struct stat st;
    bool there = ::stat(dst.c_str(), &st) == 0;
    if (there && !S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
        return false;
    }
    // Its writer has closed it: opened again, to give it its bits and to
    // sync them with it.
    int fd = ::open(src.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // A umask that takes the owner's own read bit made it unreadable even
    // to its writer: the bit lent for the moment, the file's own given back.
    mode_t made = 0;
    bool lent = false;
    struct stat sst;
    if (fd < 0 && errno == EACCES && ::lstat(src.c_str(), &sst) == 0 && S_ISREG(sst.st_mode) &&
        sst.st_uid == ::geteuid() && ::chmod(src.c_str(), (sst.st_mode & 0777) | S_IRUSR) == 0) {
        made = sst.st_mode & 0777;
        lent = true;
        fd = ::open(src.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0)
        return false;
    // A replaced output keeps its owner and group where it may, and the
    // bits its owner gave it, not the umask's.
    if (there)
        keepowner(fd, AT_FDCWD, dst, dst);
    bool ok = !(there || lent) || ::fchmod(fd, there ? st.st_mode & 0777 : made) == 0;
    ok = ok && syncfile(fd);
    closekeep(fd);
    return ok;
}

bool placenamed(std::string_view noted, const std::string& src, const std::string& dst)
{
    if (!readynamed(src, dst) || !putname(noted, AT_FDCWD, src, AT_FDCWD, dst))
        return false;
    return syncdir(dirof(dst));
}

bool syncfile(int fd)
{
    if (watch)
        watch('s', fd, nullptr, nullptr);
    return fsyncfd(fd);
}

bool syncdir(const std::string& path)
{
    int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = syncdirat(fd);
    closekeep(fd);
    return ok;
}

bool syncplaced(const std::string& path)
{
    // For writing, as its writer had it: a file it may only write syncs too.
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    bool ok = syncfile(fd);
    closekeep(fd);
    return ok && syncdir(dirof(path));
}

bool makedir(const std::string& path, unsigned mode)
{
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0)
        return false;
    bool ok = syncdir(path);
    return syncdir(dirof(path)) && ok;
}

void takenotes(void (*note)(std::string_view what, std::string_view path, int err))
{
    for (std::size_t i = 0; i < nnotes; ++i) {
        std::string path = notes[i].path;
        if (!path.empty() && path[0] != '/') {
            std::array<char, PATH_MAX> cwd{};
            if (::getcwd(cwd.data(), cwd.size()))
                path = std::string(cwd.data()) + "/" + (path.starts_with("./") ? path.substr(2) : path);
        }
        note("could not keep group " + std::to_string(notes[i].gid), path, notes[i].err);
    }
    nnotes = 0;
}

void setnamednew(bool named) { namedonly = named; }

void setscratchname(std::string_view name) { fixedname = name; }

void setplacewatch(placewatch w) { watch = w; }

void noteplacing(char step, int fd, const char* from, const char* to)
{
    if (watch)
        watch(step, fd, from, to);
}

void setwritecheck(writecheck check) { checker = check ? check : realwritecheck; }
