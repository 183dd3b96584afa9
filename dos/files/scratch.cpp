#include "dos/files/scratch.h"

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

void endscratch(std::string_view path)
{
    for (scratchslot& s : scratches)
        if (s.live.load()) {
            std::string_view p(s.path.data());
            if (p == path || (p.size() > path.size() && p.substr(p.size() - path.size()) == path &&
                              p[p.size() - path.size() - 1] == '/'))
                s.live.store(false);
        }
}

void removescratch(std::string_view path)
{
    sigset_t old;
    holdsignals(&old);
    ::unlink(std::string(path).c_str());
    endscratch(path);
    releasesignals(&old);
}

bool renamescratch(const std::string& path, const std::string& to) { return renamescratch(path, path, to); }

bool renamescratch(std::string_view noted, const std::string& path, const std::string& to)
{
    sigset_t old;
    holdsignals(&old);
    bool moved = ::rename(path.c_str(), to.c_str()) == 0;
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
    for (scratchslot& s : scratches)
        if (s.live.load())
            ::unlink(s.path.data());
}

void setscratchrecorder(scratchrecorder r) { recorder = r; }

bool recordscratch(std::string_view dir, std::string_view name)
{
    return !recorder.before || recorder.before(dir, name);
}

void unrecordscratch(std::string_view dir, std::string_view name)
{
    if (recorder.unmade)
        recorder.unmade(dir, name);
}
