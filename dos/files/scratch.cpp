/*
 * Keeps a fixed table of absolute paths that dropscratches unlinks, so that it can run from a
 * signal handler without building or allocating anything. notescratch fills a free slot, and
 * endscratch frees it once the file is gone or has its final name. The remove and rename calls
 * change file and slot under one signal hold.
 */
#include "dos/files/scratch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <array>
#include <atomic>
#include <climits>
#include <cstring>

#include "dos/shared/cleanups.h"

namespace {

// A slot's path is complete before it is marked live, and signals are held
// while a slot changes.
struct scratchslot {
    std::array<char, PATH_MAX> path{};
    std::atomic<bool> live{false};
};
// An atomic built on a lock could hang a handler that interrupted the lock's holder.
static_assert(std::atomic<bool>::is_always_lock_free, "read in signal handlers");
std::array<scratchslot, 8> scratches;

scratchrecorder recorder;

}  // namespace

void holdsignals(sigset_t* old)
{
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, old);
}

// Restores the saved mask rather than unblocking everything, so holds may nest.
void releasesignals(const sigset_t* old) { sigprocmask(SIG_SETMASK, old, nullptr); }

bool notescratch(std::string_view path)
{
    if (path.empty() || !addcleanup(dropscratches))
        return false;
    std::array<char, PATH_MAX> full{};
    std::size_t at = 0;
    if (path[0] != '/') {
        if (!::getcwd(full.data(), full.size()))
            return false;
        at = std::strlen(full.data());
        full[at++] = '/';
    }
    // The zeroed array must keep a byte for the terminator: with 4096 bytes, 4095 characters fit
    // and 4096 are refused.
    if (at + path.size() >= full.size())
        return false;
    std::memcpy(full.data() + at, path.data(), path.size());
    for (scratchslot& s : scratches) {
        if (s.live.load())
            continue;
        s.path = full;
        s.live.store(true);
        return true;
    }
    return false;
}

namespace {

// The slot's path is path, as given or absolute.
bool names(const scratchslot& s, std::string_view path)
{
    std::string_view p(s.path.data());
    // A slot holding /tmp/a/x.tmp answers to a/x.tmp and x.tmp, but not to .tmp, which no slash
    // precedes.
    return p == path ||
           (p.size() > path.size() && p.substr(p.size() - path.size()) == path && p[p.size() - path.size() - 1] == '/');
}

}  // namespace

void endscratch(std::string_view path)
{
    for (scratchslot& s : scratches)
        if (s.live.load() && names(s, path))
            s.live.store(false);
}

void removescratch(std::string_view path) { removescratchat(path, AT_FDCWD, std::string(path)); }

void removescratchat(std::string_view noted, int dirfd, const std::string& name)
{
    sigset_t old;
    holdsignals(&old);
    ::unlinkat(dirfd, name.c_str(), 0);
    // The slot is freed even when the unlink failed.
    endscratch(noted);
    releasesignals(&old);
}

bool renamescratch(const std::string& path, const std::string& to) { return renamescratch(path, path, to); }

bool renamescratch(std::string_view noted, const std::string& path, const std::string& to)
{
    return renamescratchat(noted, AT_FDCWD, path, AT_FDCWD, to);
}

bool renamescratchat(std::string_view noted, int fromdir, const std::string& from, int todir, const std::string& to)
{
    sigset_t old;
    holdsignals(&old);
    bool moved = ::renameat(fromdir, from.c_str(), todir, to.c_str()) == 0;
    // Saved because restoring the mask may let a pending handler run and change errno.
    int e = errno;
    if (moved)
        endscratch(noted);
    releasesignals(&old);
    errno = e;
    return moved;
}

// Reads prebuilt paths and calls unlink only.
void dropscratches()
{
    // Slots stay live, so a second run merely repeats unlinks that fail harmlessly.
    for (scratchslot& s : scratches)
        if (s.live.load())
            ::unlink(s.path.data());
}

void setscratchrecorder(scratchrecorder r) { recorder = r; }

bool recordscratch(std::string_view dir, std::string_view name)
{
    // With no recorder set, every name is allowed.
    return !recorder.before || recorder.before(dir, name);
}

void unrecordscratch(std::string_view dir, std::string_view name)
{
    if (recorder.unmade)
        recorder.unmade(dir, name);
}
