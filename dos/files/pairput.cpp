#include "dos/files/pairput.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "dos/files/newfile.h"
#include "dos/files/fileseams.h"
#include "dos/files/scratch.h"
#include "dos/shared/blockhook.h"
#include "dos/shared/cleanups.h"

namespace {

constexpr std::string_view magic = "vx scratch record 1\n";

// A record larger than this is none of this program's.
constexpr off_t maxrecord = 65536;

constexpr std::size_t maxparts = 4;

// A turn this process holds. The record's name is complete before it is
// marked live, for the signal handler.
struct turn {
    int fd = -1;  // the directory; flock'd when locked
    bool locked = false;
    dev_t dev = 0;
    ino_t ino = 0;
    int count = 0;
    int rec = -1;      // the record, open for appending
    off_t reclen = 0;  // its whole lines
    std::array<char, 16> recname{};
    std::atomic<bool> reclive{false};
};
static_assert(std::atomic<bool>::is_always_lock_free, "read in signal handlers");
std::array<turn, 4> turns;

turnnotice notice = nullptr;
pairhook seam = nullptr;

// One file of a commit as the record has it.
struct part {
    std::string name;    // the scratch entry
    std::string target;  // the entry it becomes
    ino_t newino = 0;
    bool hadold = false;  // the target was there
    ino_t oldino = 0;
    bool done = false;       // at the target
    bool exchanged = false;  // and the old file at name
};

std::string dirpath(std::string_view dir) { return dir.empty() ? std::string(".") : std::string(dir); }

std::string_view leaf(std::string_view path)
{
    std::size_t cut = path.find_last_of('/');
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// An entry of the directory itself, never a path through another.
bool plainentry(std::string_view n) { return !n.empty() && n != "." && n != ".." && n.find('/') == n.npos; }

bool entry(int dfd, const std::string& name, struct stat* st)
{
    return ::fstatat(dfd, name.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool holds(int dfd, const std::string& name, ino_t ino)
{
    struct stat st;
    return entry(dfd, name, &st) && st.st_ino == ino;
}

bool syncfd(int fd)
{
    int r;
    do
        r = ::fsync(fd);
    while (r != 0 && errno == EINTR);
    // A file system that cannot sync a directory is no failure.
    return r == 0 || errno == EINVAL;
}

// At off, or at the file's offset when off is negative.
// The directory of the descriptor dfd synced, told to the watch.
bool syncdirfd(int dfd)
{
    noteplacing('d', dfd, nullptr, nullptr);
    return syncfd(dfd);
}

// At off, or at the file's offset when off is negative.
bool writeall(int fd, std::string_view s, off_t off = -1)
{
    while (!s.empty()) {
        ssize_t n = off < 0 ? ::write(fd, s.data(), s.size()) : ::pwrite(fd, s.data(), s.size(), off);
        if (n > 0 && off >= 0)
            off += n;
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        s.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

turn* turnof(std::string_view dir)
{
    if (std::none_of(turns.begin(), turns.end(), [](const turn& t) { return t.count > 0; }))
        return nullptr;
    struct stat st;
    if (::stat(dirpath(dir).c_str(), &st) != 0)
        return nullptr;
    for (turn& t : turns)
        if (t.count > 0 && t.dev == st.st_dev && t.ino == st.st_ino)
            return &t;
    return nullptr;
}

// The signal handler's: the scratch files first, so that none is left
// without the record that names it, then the records. Not while a commit
// runs: only a fault gets through then, and the record lets the next run
// finish it.
std::atomic<bool> committing{false};
void droprecords()
{
    if (committing.load())
        return;
    dropscratches();
    for (turn& t : turns)
        if (t.reclive.load())
            ::unlinkat(t.fd, t.recname.data(), 0);
}

void droprecord(turn* t)
{
    if (t->rec < 0)
        return;
    sigset_t old;
    holdsignals(&old);
    t->reclive.store(false);
    ::unlinkat(t->fd, t->recname.data(), 0);
    ::close(t->rec);
    t->rec = -1;
    releasesignals(&old);
}

// A new record's file, holding the record's first line: unnamed until it
// does, where the file system allows, so that no kill leaves a record that
// cannot be told as one.
int newrecord(int dfd)
{
    int fd = ::openat(dfd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 && !writeall(fd, magic)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The record of t, made when first needed under a scratch name, noted for
// the signal handler as it gets the name.
bool openrecord(turn* t)
{
    if (t->rec >= 0)
        return true;
    int unnamed = newrecord(t->fd);
    std::string self = "/proc/self/fd/" + std::to_string(unnamed);
    for (int k = 0; k < 100; ++k) {
        std::string n = scratchname("vx");
        sigset_t old;
        holdsignals(&old);
        int fd = -1;
        if (unnamed >= 0) {
            if (::linkat(AT_FDCWD, self.c_str(), t->fd, n.c_str(), AT_SYMLINK_FOLLOW) == 0)
                fd = unnamed;
        } else {
            fd = ::openat(t->fd, n.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        }
        if (fd >= 0) {
            std::copy(n.begin(), n.end(), t->recname.begin());
            t->recname[n.size()] = 0;
            t->rec = fd;
            t->reclive.store(true);
        }
        releasesignals(&old);
        if (fd >= 0 && (unnamed >= 0 || writeall(fd, magic))) {
            t->reclen = static_cast<off_t>(magic.size());
            return true;
        }
        if (fd >= 0) {
            int e = errno;
            droprecord(t);
            errno = e;
            return false;
        }
        if (errno != EEXIST)
            break;
    }
    if (unnamed >= 0) {
        int e = errno;
        ::close(unnamed);
        errno = e;
    }
    return false;
}

// A line that cannot be written whole is cut off again, so that the next
// begins a line of its own.
bool addline(turn* t, std::string_view line)
{
    if (!openrecord(t))
        return false;
    if (writeall(t->rec, line, t->reclen)) {
        t->reclen += static_cast<off_t>(line.size());
        return true;
    }
    int e = errno;
    if (::ftruncate(t->rec, t->reclen) != 0)
        droprecord(t);
    errno = e;
    return false;
}

// The scratch table's recorder: a name is on the record before it exists.
bool beforemade(std::string_view dir, std::string_view name)
{
    turn* t = turnof(dir);
    if (!t || !t->locked)
        return true;
    struct stat st;
    if (entry(t->fd, std::string(name), &st)) {
        errno = EEXIST;
        return false;
    }
    // A name the record cannot take (a full disk, a file size limit) is
    // made all the same: a kill then leaves it, as it would without a
    // record, and the commit, which needs the record, fails.
    addline(t, "n/" + std::string(name) + "/\n");
    return true;
}

void notmade(std::string_view dir, std::string_view name)
{
    if (turn* t = turnof(dir); t && t->locked && t->rec >= 0)
        addline(t, "x/" + std::string(name) + "/\n");
}

// --- The renames ------------------------------------------------------------

int exchange(int dfd, const std::string& a, const std::string& b)
{
    return ::renameat2(dfd, a.c_str(), dfd, b.c_str(), RENAME_EXCHANGE);
}

bool unsupported(int e) { return e == EINVAL || e == ENOSYS; }

// Puts p's file at its target. A file that replaces another trades places
// with it (where the file system can), so that the old one can come back;
// the last part needs no way back and is renamed over it. shown is the
// directory as given, for the watch of the steps.
bool putone(int dfd, part* p, bool last, const std::string& shown = ".")
{
    noteplacing('r', dfd, p->name.c_str(), (shown + "/" + p->target).c_str());
    if (!p->hadold) {
        if (::renameat2(dfd, p->name.c_str(), dfd, p->target.c_str(), RENAME_NOREPLACE) == 0)
            return p->done = true;
        if (!unsupported(errno))
            return false;
    } else if (!last) {
        if (exchange(dfd, p->name, p->target) == 0) {
            if (holds(dfd, p->name, p->oldino))
                return p->done = p->exchanged = true;
            // Something else had taken the target's name meanwhile (a
            // directory made there): it goes back.
            exchange(dfd, p->name, p->target);
            errno = EEXIST;
            return false;
        }
        if (!unsupported(errno))
            return false;
    }
    if (::renameat(dfd, p->name.c_str(), dfd, p->target.c_str()) != 0)
        return false;
    return p->done = true;
}

// The parts put so far go back, the last first: the old file where it was,
// the new one at its scratch name again. One renamed over the old file, on
// a file system that cannot trade places, stays.
void undo(int dfd, std::span<part> ps)
{
    for (std::size_t k = ps.size(); k-- > 0;) {
        part& p = ps[k];
        if (!p.done)
            continue;
        if (p.exchanged && exchange(dfd, p.name, p.target) == 0)
            p.done = p.exchanged = false;
        else if (!p.hadold && holds(dfd, p.target, p.newino) &&
                 ::renameat2(dfd, p.target.c_str(), dfd, p.name.c_str(), RENAME_NOREPLACE) == 0)
            p.done = false;
    }
}

// --- The record -------------------------------------------------------------

std::string commitline(std::span<const part> ps)
{
    std::string s = "c/" + std::to_string(ps.size()) + "/";
    for (const part& p : ps)
        s += p.name + "/" + p.target + "/" + std::to_string(p.newino) + "/" + (p.hadold ? "1/" : "0/") +
             std::to_string(p.oldino) + "/";
    return s + "end\n";
}

std::vector<std::string_view> fields(std::string_view line)
{
    std::vector<std::string_view> f;
    for (std::size_t at = 0; at < line.size();) {
        std::size_t end = std::min(line.find('/', at), line.size());
        f.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return f;
}

template <typename T>
bool number(std::string_view s, T* v)
{
    auto r = std::from_chars(s.data(), s.data() + s.size(), *v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// A commit line as commitline writes it, read back: false when it is not
// one (cut short by a power cut, or no record of this program's).
bool readcommit(std::string_view line, std::vector<part>* ps)
{
    std::vector<std::string_view> f = fields(line);
    std::size_t n = 0;
    if (f.size() < 3 || f[0] != "c" || !number(f[1], &n) || n == 0 || n > maxparts || f.size() != 3 + 5 * n ||
        f.back() != "end")
        return false;
    for (std::size_t k = 0; k < n; ++k) {
        const std::string_view* x = &f[2 + 5 * k];
        part p;
        p.name = x[0];
        p.target = x[1];
        if (!isscratchname(p.name) || !plainentry(p.target) || !number(x[2], &p.newino) ||
            (x[3] != "0" && x[3] != "1") || !number(x[4], &p.oldino))
            return false;
        p.hadold = x[3] == "1";
        ps->push_back(p);
    }
    return true;
}

// A killed run's commit finished, or, when it failed or can no longer be
// finished (one of its new files gone), undone; then its scratch files go:
// a new file at its scratch name, an old one traded out.
void settle(int dfd, std::vector<part>& ps, bool undone)
{
    bool lost = false;
    for (part& p : ps) {
        p.done = holds(dfd, p.target, p.newino);
        p.exchanged = p.done && p.hadold && holds(dfd, p.name, p.oldino);
        lost = lost || (!p.done && !holds(dfd, p.name, p.newino));
    }
    if (!undone && !lost) {
        for (std::size_t k = 0; k < ps.size(); ++k)
            if (!ps[k].done && !putone(dfd, &ps[k], k + 1 == ps.size())) {
                undone = true;
                break;
            }
    }
    if (undone || lost)
        undo(dfd, ps);
    for (const part& p : ps)
        if (holds(dfd, p.name, p.newino) || (p.hadold && holds(dfd, p.name, p.oldino)))
            ::unlinkat(dfd, p.name.c_str(), 0);
}

// The record's text, when name is one of this program's: a regular file
// of this user's with one link, beginning as a record does.
bool readrecord(int dfd, const std::string& name, std::string* text)
{
    struct stat st, was;
    if (!entry(dfd, name, &was) || !S_ISREG(was.st_mode) || was.st_uid != ::geteuid() || was.st_nlink != 1 ||
        was.st_size < static_cast<off_t>(magic.size()) || was.st_size > maxrecord)
        return false;
    int fd = ::openat(dfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    text->assign(static_cast<std::size_t>(was.st_size), '\0');
    ssize_t n = -1;
    bool same = ::fstat(fd, &st) == 0 && st.st_ino == was.st_ino && st.st_dev == was.st_dev;
    if (same)
        n = ::pread(fd, text->data(), text->size(), 0);
    ::close(fd);
    if (n < static_cast<ssize_t>(magic.size()))
        return false;
    text->resize(static_cast<std::size_t>(n));
    return text->starts_with(magic);
}

// One killed run's record acted on: its commit settled, then every file it
// made and named that is still there (a regular file of this user's with
// one link, at a name it recorded before making it) removed.
void recover(int dfd, std::string_view text)
{
    std::vector<std::string> made;
    std::vector<part> ps;
    bool committed = false, undone = false;
    text.remove_prefix(magic.size());
    // Only whole lines count: a power cut may have cut the last.
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != text.npos; at = end + 1) {
        std::string_view line = text.substr(at, end - at);
        std::vector<std::string_view> f = fields(line);
        if (f.size() == 2 && (f[0] == "n" || f[0] == "x") && isscratchname(f[1])) {
            if (f[0] == "n")
                made.emplace_back(f[1]);
            else
                std::erase(made, std::string(f[1]));
        } else if (!committed && line.starts_with("c/")) {
            committed = readcommit(line, &ps);
        } else if (line == "u") {
            undone = true;
        }
    }
    if (committed)
        settle(dfd, ps, undone);
    for (const std::string& n : made) {
        struct stat st;
        if (entry(dfd, n, &st) && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1)
            ::unlinkat(dfd, n.c_str(), 0);
    }
}

// Under the turn no other run is writing here: every record found is a
// killed run's.
void recoverall(turn* t)
{
    int fd = ::openat(t->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!d) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d))
        if (isscratchname(e->d_name))
            names.emplace_back(e->d_name);
    ::closedir(d);
    bool any = false;
    for (const std::string& n : names) {
        std::string text;
        if (!readrecord(t->fd, n, &text))
            continue;
        recover(t->fd, text);
        ::unlinkat(t->fd, n.c_str(), 0);
        any = true;
    }
    if (any)
        syncfd(t->fd);
}

void release(turn* t)
{
    droprecord(t);
    ::close(t->fd);
    t->fd = -1;
    t->locked = false;
}

// At the process's end by exit: this run's scratch files, which no one
// will put in place now, then the turns.
void atexitturns()
{
    if (committing.load())
        return;
    dropscratches();
    for (turn& t : turns)
        if (t.count > 0) {
            t.count = 0;
            release(&t);
        }
}

bool lock(turn* t, std::string_view dir)
{
    if (::flock(t->fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    if (errno != EWOULDBLOCK)
        return false;
    if (notice)
        notice(dir, true);
    // What the notice drew is shown before the wait.
    beforeblock(blockon::file);
    int r;
    do
        r = ::flock(t->fd, LOCK_EX);
    while (r != 0 && errno == EINTR);
    if (notice)
        notice(dir, false);
    return r == 0;
}

}  // namespace

void setturnnotice(turnnotice n) { notice = n; }

void setpairhook(pairhook h) { seam = h; }

void endturns() { atexitturns(); }

bool taketurn(std::string_view dir)
{
    std::string d = dirpath(dir);
    int fd = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool readable = fd >= 0;
    if (!readable && errno == EACCES)
        fd = ::open(d.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    for (turn& t : turns)
        if (t.count > 0 && t.dev == st.st_dev && t.ino == st.st_ino) {
            ++t.count;
            ::close(fd);
            return true;
        }
    turn* t = nullptr;
    for (turn& s : turns)
        if (s.count == 0 && !t)
            t = &s;
    if (!t || !addcleanup(droprecords)) {
        ::close(fd);
        errno = EMFILE;
        return false;
    }
    // A run that ends by exit with its turn held (a failure screen, a
    // copy that failed) leaves no record behind either.
    static bool atend = std::atexit(atexitturns) == 0;
    (void)atend;
    setscratchrecorder({beforemade, notmade});
    t->fd = fd;
    t->dev = st.st_dev;
    t->ino = st.st_ino;
    t->count = 1;
    // Where no lock can be had (a file system without flock), the run goes
    // without a turn: not knowing whether another writes here, it removes
    // nothing it finds.
    t->locked = readable && lock(t, dir);
    if (t->locked)
        recoverall(t);
    return true;
}

void giveturn(std::string_view dir)
{
    turn* t = turnof(dir);
    if (t && --t->count == 0)
        release(t);
}

bool hasturn(std::string_view dir) { return turnof(dir) != nullptr; }

putres putpair(std::string_view dir, std::span<const pairpart> parts, const std::function<bool()>& check,
               std::size_t* at)
{
    std::size_t none = 0;
    if (!at)
        at = &none;
    *at = 0;
    if (parts.empty() || parts.size() > maxparts) {
        errno = EINVAL;
        return putres::failed;
    }
    if (!taketurn(dir))
        return putres::failed;
    turn* t = turnof(dir);
    int dfd = t->fd;
    std::array<part, maxparts> store;
    std::span<part> ps(store.data(), parts.size());
    // Each file ready: the bits of the file it replaces, on the disk.
    for (std::size_t k = 0; k < ps.size(); ++k) {
        part& p = ps[k];
        p.name = leaf(parts[k].scratch);
        p.target = parts[k].target;
        // The put-in-place rule's: what the file takes over from the one it
        // replaces (bits, owner, group), on the disk.
        struct stat st;
        bool ok = plainentry(p.target) && isscratchname(p.name) && entry(dfd, p.name, &st) && S_ISREG(st.st_mode);
        if (!ok)
            errno = EINVAL;
        ok = ok && readynamed(parts[k].scratch, dirpath(dir) + "/" + p.target);
        if (!ok) {
            int e = errno;
            giveturn(dir);
            *at = k;
            errno = e;
            return putres::failed;
        }
        p.newino = st.st_ino;
    }
    sigset_t old;
    holdsignals(&old);
    auto fail = [&](putres r) {
        int e = errno;
        committing.store(false);
        // Scratch files again, for the signal handler, until the caller
        // removes them.
        if (r == putres::failed)
            for (const pairpart& p : parts)
                notescratch(p.scratch);
        droprecord(t);
        releasesignals(&old);
        giveturn(dir);
        errno = e;
        return r;
    };
    if (!check())
        return fail(putres::refused);
    for (part& p : ps) {
        struct stat st;
        p.hadold = entry(dfd, p.target, &st);
        p.oldino = p.hadold ? st.st_ino : 0;
    }
    // From here a fault leaves the files and the record to the next run.
    committing.store(true);
    for (const pairpart& p : parts)
        endscratch(p.scratch);
    if (t->locked && (!addline(t, commitline(ps)) || !syncfile(t->rec) || !syncdirfd(dfd)))
        return fail(putres::failed);
    if (seam)
        seam(0);
    for (std::size_t k = 0; k < ps.size(); ++k) {
        if (!putone(dfd, &ps[k], k + 1 == ps.size(), dirpath(dir))) {
            int e = errno;
            *at = k;
            if (t->locked)
                addline(t, "u\n");
            undo(dfd, ps);
            errno = e;
            return fail(putres::failed);
        }
        // Each rename on the disk before the next: the files are in place
        // whatever this sync says, and the record stands for them.
        syncdirfd(dfd);
        if (seam)
            seam(static_cast<int>(k) + 1);
    }
    for (const part& p : ps)
        if (p.exchanged && holds(dfd, p.name, p.oldino))
            ::unlinkat(dfd, p.name.c_str(), 0);
    committing.store(false);
    droprecord(t);
    releasesignals(&old);
    giveturn(dir);
    return putres::put;
}
