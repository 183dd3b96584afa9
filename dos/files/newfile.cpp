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

// A name for a new file that no other is likely to have; the file is made
// with O_EXCL, and a taken name means another try.
// The name the next named new file tries first (fileseams.h).
std::string fixedname;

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
        if (makenoted(f->dirfd, f->dir, n,
                      [&] { return ::linkat(AT_FDCWD, self.c_str(), f->dirfd, n.c_str(), AT_SYMLINK_FOLLOW) == 0; })) {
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

bool placenamed(std::string_view noted, const std::string& src, const std::string& dst)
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
    if (!ok || !putname(noted, AT_FDCWD, src, AT_FDCWD, dst))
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

void setwritecheck(writecheck check) { checker = check ? check : realwritecheck; }

namespace {

// The record of a commit under way in a locked directory, and the name it
// is written under until it is complete. Neither is a scratch name.
constexpr char recordname[] = "vxtladd.cmt";
constexpr char recordnew[] = "vxtladd.cm~";

// The output directory this run holds the lock of: at most one.
int locked = -1;

std::string leafof(const std::string& path)
{
    std::size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// A name holdnamed makes: the stem and six of [0-9a-z].
bool isoutscratch(std::string_view n)
{
    if (n.size() != sizeof outstem - 1 + 6 || !n.starts_with(outstem))
        return false;
    for (char c : n.substr(sizeof outstem - 1))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
            return false;
    return true;
}

// An entry of dirfd that is a regular file of this user's.
bool mine(int dirfd, const std::string& name)
{
    struct stat st;
    return ::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
           st.st_uid == ::geteuid();
}

// Finishes the commit a record in dirfd describes: each file still under
// its scratch name renamed over its name. Only a record of this user's.
void rollforward(int dirfd)
{
    int fd = ::openat(dirfd, recordname, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st;
        std::array<char, 4096> buf{};
        ssize_t n = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
                        ? ::read(fd, buf.data(), buf.size())
                        : -1;
        ::close(fd);
        std::string_view text(buf.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
        while (!text.empty()) {
            std::size_t end = std::min(text.find('\n'), text.size());
            std::string_view line = text.substr(0, end);
            text.remove_prefix(std::min(end + 1, text.size()));
            std::size_t cut = line.find('/');
            if (cut == std::string_view::npos)
                continue;
            std::string src(line.substr(0, cut)), dst(line.substr(cut + 1));
            if (isoutscratch(src) && mine(dirfd, src))
                ::renameat(dirfd, src.c_str(), dirfd, dst.c_str());
        }
        syncdirat(dirfd);
        ::unlinkat(dirfd, recordname, 0);
    }
    ::unlinkat(dirfd, recordnew, 0);
}

// Removes the named outputs' scratch of this user's that no live run
// owns: under the lock, none is being written.
void reclaim(int dirfd, const std::string& dir)
{
    int fd = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!d) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    while (const dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (isoutscratch(n) && mine(dirfd, n) && !isscratch(pathin(dir, n)))
            ::unlinkat(dirfd, n.c_str(), 0);
    }
    ::closedir(d);
}

// The record of the commit of files, complete and on the disk.
bool writerecord(int dirfd, std::span<const placing> files)
{
    std::string text;
    for (const placing& f : files)
        text += leafof(f.src) + "/" + leafof(f.dst) + "\n";
    ::unlinkat(dirfd, recordnew, 0);
    int fd = ::openat(dirfd, recordnew, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = writeall(fd, text.data(), text.size()) && syncfile(fd);
    closekeep(fd);
    if (ok && ::renameat(dirfd, recordnew, dirfd, recordname) != 0)
        ok = false;
    return ok && syncdirat(dirfd);
}

}  // namespace

bool lockout(const std::string& dir, void (*waiting)(const std::string& dir))
{
    unlockout();
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        if (waiting)
            waiting(dir);
        beforeblock(blockon::file);
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    // A file system without locks is written unlocked, as before.
    locked = fd;
    rollforward(fd);
    reclaim(fd, dir);
    return true;
}

void unlockout()
{
    if (locked >= 0)
        ::close(locked);
    locked = -1;
}

bool placeall(std::span<const placing> files, std::string* failed)
{
    for (const placing& f : files)
        if (int e = keepsbecause(f.dst, true); e != 0) {
            *failed = f.dst;
            errno = e;
            return false;
        }
    // Held from the record to its removal: no signal ends the run with the
    // pair half replaced; a kill leaves the record for the next run.
    sigset_t old;
    holdsignals(&old);
    bool record = files.size() > 1 && locked >= 0;
    bool ok = !record || writerecord(locked, files);
    std::size_t done = 0;
    for (const placing& f : files) {
        if (ok && !placenamed(f.noted, f.src, f.dst)) {
            *failed = f.dst;
            ok = false;
        }
        done += ok;
    }
    int e = errno;
    // Only a commit cut short between two renames is left to be finished.
    if (record && (ok || done == 0))
        ::unlinkat(locked, recordname, 0);
    releasesignals(&old);
    errno = e;
    return ok;
}
