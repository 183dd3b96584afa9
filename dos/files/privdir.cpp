#include "dos/files/privdir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dos/files/fileseams.h"
#include "dos/files/pathwalk.h"

namespace {

void (*madehook)(const char*) = nullptr;

// A name that no other is likely to have; the directory is made
// exclusively, and a taken name means another try.
std::string randomleaf(std::string_view stem)
{
    static uint64_t count = 0;
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    uint64_t x = static_cast<uint64_t>(t.tv_sec) * 1000000007u + static_cast<uint64_t>(t.tv_nsec);
    x ^= (static_cast<uint64_t>(getpid()) << 32) + ++count * 0x9E3779B97F4A7C15u;
    std::string n(stem);
    n += '.';
    for (int k = 0; k < 6; ++k) {
        x ^= x >> 29;
        x *= 0xBF58476D1CE4E5B9u;
        n += "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"[(x >> 32) % 62];
    }
    return n;
}

// Nothing in the directory fd but regular files of these names.
bool holdsonly(int fd, std::span<const char* const> names)
{
    int scan = dup(fd);
    DIR* dir = scan >= 0 ? fdopendir(scan) : nullptr;
    if (!dir) {
        if (scan >= 0)
            close(scan);
        return false;
    }
    bool only = true;
    while (dirent* e = readdir(dir)) {
        std::string_view n = e->d_name;
        if (n == "." || n == "..")
            continue;
        struct stat st {};
        only = only && fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
               std::any_of(names.begin(), names.end(), [&](const char* x) { return n == x; });
    }
    closedir(dir);
    return only;
}

bool noexec(int fd)
{
    struct statvfs v {};
    return fstatvfs(fd, &v) == 0 && (v.f_flag & ST_NOEXEC) != 0;
}

void closefd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// The directory base opened, judged on the way to it, links and all, and
// named from then on by the path walked (*resolved): PATH and messages name
// what was judged. -1 with *why set when it may not be used.
int openbase(const std::string& base, std::string* resolved, std::string* why)
{
    walkend w;
    if (!walkpath(base, walkcheck::all, &w)) {
        *why = w.why.empty() ? std::strerror(errno) : w.where + ": " + w.why;
        return -1;
    }
    int parent = w.rest.empty() ? openat(w.dir, w.leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
    int e = w.rest.empty() ? errno : ENOENT;
    close(w.dir);
    if (parent < 0) {
        *why = std::strerror(e);
        return -1;
    }
    struct stat pst {};
    if (fstat(parent, &pst) != 0 || !(*why = otherschange(pst)).empty()) {
        if (why->empty())
            *why = std::strerror(errno);
        close(parent);
        return -1;
    }
    *resolved = w.resolved;
    return parent;
}

bool tryin(const std::string& base, std::string_view stem, privdir* d)
{
    std::string dir;
    int parent = openbase(base, &dir, &d->why);
    if (parent < 0)
        return false;
    for (int k = 0; k < 100; ++k) {
        std::string leaf = randomleaf(stem);
        std::string path = (dir == "/" ? "" : dir) + "/" + leaf;
        if (path.size() >= PATH_MAX || leaf.size() > NAME_MAX)
            break;
        // Made 0500 whatever the umask (one that takes the owner's own bits
        // would leave a directory not even its maker may open), and 0700
        // only once it is locked: an unlocked 0700 one is a killed run's.
        mode_t mask = umask(077);
        int made = mkdirat(parent, leaf.c_str(), 0500);
        int e = errno;
        umask(mask);
        if (made != 0) {
            if (e == EEXIST)
                continue;
            d->why = std::strerror(e);
            break;
        }
        if (madehook)
            madehook(path.c_str());
        int fd = openat(parent, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // What is opened must be the directory of this user's, mode 0500,
        // just made, before anything is done to it.
        struct stat st {};
        bool made0500 = fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
                        (st.st_mode & 07777) == 0500;
        if (made0500 && (flock(fd, LOCK_EX | LOCK_NB) != 0 || fchmod(fd, 0700) != 0))
            made0500 = false;
        if (!made0500 || !privok(fd)) {
            d->why = fd < 0 ? std::strerror(errno) : "another directory took its name";
            // Not ours to remove: whatever holds the name now is left alone.
            if (fd >= 0)
                close(fd);
            break;
        }
        d->path = path;
        d->fd = fd;
        d->parent = parent;
        std::memcpy(d->leaf, leaf.c_str(), leaf.size() + 1);
        return true;
    }
    close(parent);
    return false;
}

std::string cachepath()
{
    const char* c = std::getenv("XDG_CACHE_HOME");
    const char* h = std::getenv("HOME");
    if (c && c[0] == '/')
        return c;
    if (h && h[0] == '/')
        return std::string(h) + "/.cache";
    return {};
}

std::string cachedir()
{
    std::string dir = cachepath();
    // Made when missing, as the base directories' rules say.
    if (!dir.empty())
        mkdir(dir.c_str(), 0700);
    return dir;
}

std::string envpath(const char* name)
{
    const char* v = std::getenv(name);
    return std::string(v ? v : "");
}

}  // namespace

bool privok(int fd)
{
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 07777) == 0700;
}

bool mkprivdir(std::string_view stem, bool runnable, privdir* d)
{
    *d = privdir{};
    auto env = envpath;
    privdir first;
    // A directory to run from may also be the runtime or cache directory,
    // tried in that order; the cache directory is made only when reached.
    for (int k = 0; k < (runnable ? 4 : 2); ++k) {
        std::string base = k == 0 ? env("TMPDIR") : k == 1 ? "/tmp" : k == 2 ? env("XDG_RUNTIME_DIR") : cachedir();
        privdir got;
        if (base.empty() || base[0] != '/')
            continue;
        if (!tryin(base, stem, &got)) {
            d->tried +=
                (d->tried.empty() ? "" : ", ") + base + " (" + (got.why.empty() ? "no free name" : got.why) + ")";
            continue;
        }
        if (!runnable || !noexec(got.fd)) {
            rmprivdir(&first);
            got.tried = d->tried;
            *d = got;
            return true;
        }
        if (first.fd < 0)
            first = got;
        else
            rmprivdir(&got);
    }
    if (first.fd < 0)
        return false;
    first.tried = d->tried;
    *d = first;
    return true;
}

bool rmprivdir(privdir* d)
{
    if (d->fd < 0)
        return true;
    // Removed while still locked, so that no other run takes it for a
    // killed one's meanwhile.
    bool gone = d->parent >= 0 && unlinkat(d->parent, d->leaf, AT_REMOVEDIR) == 0;
    int e = errno;
    closefd(d->fd);
    closefd(d->parent);
    d->leaf[0] = '\0';
    errno = e;
    return gone;
}

bool isleafof(std::string_view stem, std::string_view n)
{
    if (n.size() != stem.size() + 7 || !n.starts_with(stem) || n[stem.size()] != '.')
        return false;
    for (char c : n.substr(stem.size() + 1))
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    return true;
}

void reclaimprivdirs(const privdir& d, std::string_view stem, std::span<const char* const> names)
{
    int scan = d.parent >= 0 ? openat(d.parent, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    DIR* dir = scan >= 0 ? fdopendir(scan) : nullptr;
    if (!dir) {
        if (scan >= 0)
            close(scan);
        return;
    }
    std::vector<std::string> found;
    while (dirent* e = readdir(dir))
        if (isleafof(stem, e->d_name) && std::strcmp(e->d_name, d.leaf) != 0)
            found.emplace_back(e->d_name);
    closedir(dir);
    for (const std::string& n : found) {
        int fd = openat(d.parent, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A live run holds its own locked; one being made is not 0700 yet.
        if (privok(fd) && flock(fd, LOCK_EX | LOCK_NB) == 0 && holdsonly(fd, names)) {
            for (const char* f : names)
                unlinkat(fd, f, 0);
            unlinkat(d.parent, n.c_str(), AT_REMOVEDIR);
        }
        close(fd);
    }
}

void setprivdirhook(void (*made)(const char* path)) { madehook = made; }
