#include "dos/files/privdir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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
        // Made 0700 whatever the umask: one that takes the owner's own bits
        // would leave a directory not even its maker may open.
        mode_t mask = umask(077);
        int made = mkdirat(parent, leaf.c_str(), 0700);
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
        // What is opened must be a directory of this user's, mode 0700,
        // before anything is done to it.
        if (fd < 0 || !privok(fd)) {
            d->why = fd < 0 ? std::strerror(errno) : "another directory took its name";
            // Not ours to remove: whatever holds the name now is left alone.
            if (fd >= 0)
                close(fd);
            break;
        }
        // Held while it is in use: one no run holds is stale
        // (reclaimprivdirs).
        flock(fd, LOCK_EX | LOCK_NB);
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

// A name randomleaf makes of stem.
bool leafof(std::string_view name, std::string_view stem)
{
    return name.size() == stem.size() + 7 && name.starts_with(stem) && name[stem.size()] == '.';
}

// Empties and removes the directory name of parent when it is a private
// directory that no run holds and older than a run's first moment: its
// making and its locking are not one step.
void reclaimone(int parent, const char* name)
{
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (privok(fd) && fstat(fd, &st) == 0 && st.st_mtim.tv_sec < now.tv_sec - 60 && flock(fd, LOCK_EX | LOCK_NB) == 0) {
        int list = dup(fd);
        if (DIR* d = list >= 0 ? fdopendir(list) : nullptr) {
            while (const dirent* e = readdir(d))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    unlinkat(fd, e->d_name, 0);
            closedir(d);
        } else if (list >= 0) {
            close(list);
        }
        unlinkat(parent, name, AT_REMOVEDIR);
    }
    close(fd);
}

}  // namespace

bool privok(int fd)
{
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 07777) == 0700;
}

void reclaimprivdirs(std::string_view stem)
{
    for (const std::string& base : {envpath("TMPDIR"), std::string("/tmp"), envpath("XDG_RUNTIME_DIR"), cachepath()}) {
        if (base.empty() || base[0] != '/')
            continue;
        std::string resolved, why;
        int parent = openbase(base, &resolved, &why);
        if (parent < 0)
            continue;
        int list = dup(parent);
        if (DIR* d = list >= 0 ? fdopendir(list) : nullptr) {
            while (const dirent* e = readdir(d))
                if (leafof(e->d_name, stem))
                    reclaimone(parent, e->d_name);
            closedir(d);
        } else if (list >= 0) {
            close(list);
        }
        close(parent);
    }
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
    closefd(d->fd);
    bool gone = d->parent >= 0 && unlinkat(d->parent, d->leaf, AT_REMOVEDIR) == 0;
    int e = errno;
    closefd(d->parent);
    d->leaf[0] = '\0';
    errno = e;
    return gone;
}

void setprivdirhook(void (*made)(const char* path)) { madehook = made; }
