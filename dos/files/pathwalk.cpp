/*
 * Walks a path one entry at a time, holding one open directory descriptor and a spelled path in
 * step with it, and judges from owner and mode bits whether another user could change what the
 * path leads to. What is left to walk sits in a string that names are taken off at the front; a
 * link's target is put back there, so links need no recursion. A walk that succeeds hands the open
 * directory to its caller, while one that is refused or fails closes it first.
 */
#include "dos/files/pathwalk.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>

namespace {

// The group is the user's own private one: the user's primary group, of
// the user's name, with no member but the user.
bool privategroup(gid_t gid)
{
    // A user or group that cannot be looked up counts as not private, so a group-writable file is
    // then judged writable by others.
    const passwd* pw = ::getpwuid(::geteuid());
    if (!pw || pw->pw_gid != gid)
        return false;
    std::string user = pw->pw_name;
    const group* gr = ::getgrgid(gid);
    if (!gr || user != gr->gr_name)
        return false;
    for (char** m = gr->gr_mem; m && *m; ++m)
        if (user != *m)
            return false;
    return true;
}

std::string groupname(gid_t gid)
{
    const group* gr = ::getgrgid(gid);
    return gr ? std::string(gr->gr_name) : std::to_string(gid);
}

bool sticky(const struct stat& st) { return S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0; }

// Others may create and remove names in it.
bool otherswritein(const struct stat& st)
{
    return (st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && !privategroup(st.st_gid));
}

std::string joined(const std::string& dir, std::string_view name)
{
    // The current directory adds no prefix, so a relative walk yields "a/b", not "./a/b".
    if (dir.empty() || dir == ".")
        return std::string(name);
    return dir == "/" ? "/" + std::string(name) : dir + "/" + std::string(name);
}

// The path one directory up, spelled without following anything.
std::string upfrom(const std::string& dir)
{
    // "a/b" gives "a", "a" gives ".", "." gives ".." and ".." gives "../..". Cutting the text is
    // right only because links in it have already been replaced by their targets.
    if (dir == "/")
        return dir;
    std::size_t cut = dir.find_last_of('/');
    std::string last = cut == std::string::npos ? dir : dir.substr(cut + 1);
    if (dir.empty() || dir == "." || last == "..")
        return joined(dir, "..");
    if (cut == std::string::npos)
        return ".";
    return cut == 0 ? "/" : dir.substr(0, cut);
}

// The next component of todo, taken off it; empty when none is left.
std::string_view nextname(std::string& todo, std::string& store)
{
    // The view returned points into store and lasts until store is next written. From "a//b", "a"
    // is taken and "//b" stays.
    for (;;) {
        std::size_t at = todo.find_first_not_of('/');
        if (at == std::string::npos) {
            todo.clear();
            return {};
        }
        std::size_t end = todo.find('/', at);
        store = todo.substr(at, end == std::string::npos ? std::string::npos : end - at);
        todo.erase(0, end == std::string::npos ? todo.size() : end);
        if (store != ".")
            return store;
    }
}

bool nomore(const std::string& todo)
{
    std::string t = todo, s;
    return nextname(t, s).empty();
}

bool refused(walkend* end, int dir, std::string where, std::string why)
{
    ::close(dir);
    end->where = std::move(where);
    end->why = std::move(why);
    return false;
}

bool failedwith(int dir)
{
    // close may change errno, which is all the caller has to go by when why is empty.
    int e = errno;
    ::close(dir);
    errno = e;
    return false;
}

constexpr int maxlinks = 40;

}  // namespace

bool mineorroot(uid_t uid) { return uid == ::geteuid() || uid == 0; }

std::string otherschange(const struct stat& st)
{
    // The owner is judged before the sticky bit: a directory's owner can rename anything in it,
    // sticky or not.
    if (!mineorroot(st.st_uid))
        return "it belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    if (sticky(st))
        return {};
    if (st.st_mode & S_IWOTH)
        return "every user may write it";
    if ((st.st_mode & S_IWGRP) && !privategroup(st.st_gid))
        return "the group " + groupname(st.st_gid) + " may write it";
    return {};
}

bool walkpath(std::string_view path, walkcheck check, walkend* end)
{
    *end = walkend{};
    std::string todo(path);
    bool absolute = !todo.empty() && todo[0] == '/';
    std::string at = absolute ? "/" : ".";
    int dir = ::open(at.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    int links = 0;
    std::string store;
    for (;;) {
        std::string_view name = nextname(todo, store);
        if (name.empty() || name == "..") {
            // A path ending in ".." still steps up first: "a/b/.." ends in "a" with the leaf ".".
            bool last = name.empty() || nomore(todo);
            if (name == "..") {
                int up = ::openat(dir, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
                if (up < 0)
                    return failedwith(dir);
                ::close(dir);
                dir = up;
                at = upfrom(at);
            }
            if (!last)
                continue;
            end->dir = dir;
            end->leaf = ".";
            end->resolved = at;
            return true;
        }
        struct stat in {};
        if (::fstat(dir, &in) != 0)
            return failedwith(dir);
        if (check == walkcheck::all)
            if (std::string why = otherschange(in); !why.empty())
                return refused(end, dir, at, why);
        std::string here = joined(at, name);
        // With O_PATH and O_NOFOLLOW a link is opened itself, not its target. A missing entry
        // leaves e at -1 and ends the walk below.
        int e = ::openat(dir, store.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (e < 0 && errno != ENOENT)
            return failedwith(dir);
        bool last = nomore(todo);
        struct stat st {};
        if (e >= 0 && ::fstat(e, &st) != 0) {
            ::close(e);
            return failedwith(dir);
        }
        bool islink = e >= 0 && S_ISLNK(st.st_mode);
        // Where others may add names only the sticky bit keeps them from
        // moving this one, and only if it is not theirs.
        if (e >= 0 && (check == walkcheck::all || islink) && otherswritein(in) && !mineorroot(st.st_uid)) {
            ::close(e);
            return refused(
                end, dir, here,
                std::string(islink ? "it is a symbolic link of another user's" : "it belongs to another user") +
                    " (uid " + std::to_string(st.st_uid) + ")");
        }
        if (islink) {
            if (!mineorroot(st.st_uid)) {
                ::close(e);
                return refused(end, dir, here,
                               "it is a symbolic link of another user's (uid " + std::to_string(st.st_uid) + ")");
            }
            // Under walkcheck::links this is the only place a directory is judged, and only
            // because a link in it is about to be followed.
            if (std::string why = otherschange(in); !why.empty()) {
                ::close(e);
                return refused(end, dir, at, why + ", and the symbolic link " + std::string(name) + " is in it");
            }
            std::array<char, PATH_MAX> target{};
            // The empty name reads the very link that e holds open and that was just judged, even
            // if its name has since been given to something else.
            ssize_t n = ::readlinkat(e, "", target.data(), target.size() - 1);
            ::close(e);
            if (n < 0)
                return failedwith(dir);
            // Forty links are followed; the next one fails, which is how two links naming each
            // other end.
            if (++links > maxlinks) {
                errno = ELOOP;
                return failedwith(dir);
            }
            std::string_view to(target.data(), static_cast<std::size_t>(n));
            todo = std::string(to) + "/" + todo;
            if (!to.empty() && to[0] == '/') {
                int root = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
                if (root < 0)
                    return failedwith(dir);
                ::close(dir);
                dir = root;
                at = "/";
            }
            // A link named last may lead to a directory: its last name is
            // the end.
            continue;
        }
        // The last entry is not entered, even when it is a directory: dir stays its holder. For
        // "a/none/deeper/x" the leaf is "none" and rest is "/deeper/x".
        if (e < 0 || last || !S_ISDIR(st.st_mode)) {
            if (e >= 0)
                ::close(e);
            end->dir = dir;
            end->leaf = name;
            end->rest = last ? std::string() : todo;
            end->resolved = here + end->rest;
            return true;
        }
        ::close(dir);
        dir = e;
        at = here;
    }
}

std::string unsafedir(std::string_view path)
{
    walkend end;
    // Only the verdict is wanted here, so the descriptor the walk hands over is closed at once.
    if (walkpath(path, walkcheck::all, &end)) {
        ::close(end.dir);
        return {};
    }
    return end.where.empty() ? std::string() : end.where + ": " + end.why;
}
