#include "combiner/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <string>

#include "dos/files/dosname.h"
#include "dos/files/newfile.h"
#include "dos/files/pairput.h"
#include "dos/files/pathwalk.h"
#include "dos/files/scratch.h"
#include "dos/files/textfile.h"
#include "dos/shared/blockhook.h"

void readinfo(textbuf<31>& dfds, int16_t& skippge)
{
    dfds.set("");
    skippge = 0;
    tfile* f = topenaside("voxtal.def");
    if (!f)
        return;
    // The collection is never emptied: what follows the closing quote
    // lands behind the path, so its last character is the page's last digit.
    textbuf<31> coll;
    bool inquotes = false;
    bool overlong = false;
    for (int c = tgetc(f); c >= 0; c = tgetc(f)) {
        if (coll.len == 29) {
            overlong = true;
            break;
        }
        if (c == h) {
            if (inquotes)
                dfds = coll;
            inquotes = !inquotes;
            continue;
        }
        coll.add(static_cast<char>(c));
    }
    tclose(f);
    if (!overlong && coll.len > 0)
        skippge = static_cast<int16_t>(coll.s[coll.len - 1] - '0');
}

namespace {

// The latest failure to write the settings file: its errno, and the
// words when it was this module's own refusal.
int deferr = 0;
std::string defwhy;

bool failed(int err)
{
    deferr = err;
    defwhy.clear();
    return false;
}

bool failed() { return failed(errno); }

bool refuse(int err, std::string why)
{
    deferr = err;
    defwhy = std::move(why);
    return false;
}

bool pwriteall(int fd, std::string_view text, off_t at)
{
    while (!text.empty()) {
        ssize_t n = ::pwrite(fd, text.data(), text.size(), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = ENOSPC;
        if (n <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(n));
        at += n;
    }
    return true;
}

// The text as the whole of the file open at fd, in place: the part beyond
// the old length first, then the rest over the old bytes, then the file
// cut to the text's length, so that a write that fails for want of room
// leaves the old record (any grown part cut off again). A file this run
// reads (the profile, a data file) is never written over. Closes fd.
bool overwrite(int fd, std::string_view text)
{
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 || failed();
    if (ok && tisread(fd)) {
        ::close(fd);
        return refuse(EPERM, "it is a file this run reads (through a link or a second name)");
    }
    auto old = static_cast<std::size_t>(ok ? st.st_size : 0);
    if (ok && text.size() > old) {
        ok = pwriteall(fd, text.substr(old), static_cast<off_t>(old)) || failed();
        // A tail written in part is cut off again; the old bytes are whole.
        if (!ok && ::ftruncate(fd, static_cast<off_t>(old)) != 0) {
        }
    }
    ok = ok && (pwriteall(fd, text.substr(0, std::min(old, text.size())), 0) || failed());
    ok = ok && (::ftruncate(fd, static_cast<off_t>(text.size())) == 0 || failed());
    // On the disk before the run goes on.
    ok = ok && (syncfile(fd) || failed());
    if (::close(fd) != 0 && ok)
        ok = failed();
    return ok;
}

// A link another user put at the name is not followed: the text goes into
// a new file of this user's, put in place of the link by one rename.
bool replacelink(const std::string& leaf, std::string_view text)
{
    std::string name;
    tfile* f = tcreateunique(&name);
    if (!f)
        return failed(tlasterror());
    bool ok = tputs(f, text) && tsync(f);
    ok = tclose(f) && ok;
    if (!ok) {
        failed(tlasterror());
        tdiscard(name);
        return false;
    }
    if (!renamescratch(name, leaf)) {
        failed();
        tdiscard(name);
        return false;
    }
    return true;
}

// The regular file the walk ended at, opened for writing from its
// directory's descriptor: what is judged there is what is written. -1 when
// it may not be written, the failure noted.
int openwalked(const walkend& w, bool linked)
{
    if (!w.rest.empty() || w.leaf == ".") {
        errno = ENOENT;
        return linked ? (refuse(ENOENT, "it is a symbolic link that leads to no file"), -1) : (failed(), -1);
    }
    int at = ::openat(w.dir, w.leaf.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat seen {};
    if (at < 0 || ::fstat(at, &seen) != 0) {
        int e = errno;
        if (at >= 0)
            ::close(at);
        return linked && e == ENOENT ? (refuse(e, "it is a symbolic link that leads to no file"), -1) : (failed(e), -1);
    }
    ::close(at);
    if (!S_ISREG(seen.st_mode)) {
        int e = S_ISDIR(seen.st_mode) ? EISDIR : EINVAL;
        return linked ? (refuse(e, "it is a symbolic link that leads to no regular file"), -1) : (failed(e), -1);
    }
    int fd = ::openat(w.dir, w.leaf.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return failed(), -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_dev != seen.st_dev || st.st_ino != seen.st_ino) {
        ::close(fd);
        return refuse(EAGAIN, "the file changed while it was opened"), -1;
    }
    return fd;
}

// The settings file's own rule: rewritten in place, unlike the outputs of
// a combine, so that a voxtal.def the user linked to one shared with the
// main program stays linked. Written in place are a regular file at the
// name, or one reached through links that are each this user's or root's
// in a directory no other user may change (walkpath), the name resolved one
// entry at a time from directory descriptors; a new file is made
// exclusively. A link another user put at the name itself is replaced by a
// new file of this user's; one met further on is refused.
bool rewrite(std::string_view text)
{
    beforeblock(blockon::file);
    dosmatches m = findmatches(".", "voxtal.def");
    std::string leaf = m.first.empty() ? std::string("voxtal.def") : m.first;
    struct stat ls {};
    if (::fstatat(AT_FDCWD, leaf.c_str(), &ls, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            return failed();
        int fd = ::open(leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        return fd >= 0 ? overwrite(fd, text) : failed();
    }
    bool linked = S_ISLNK(ls.st_mode);
    if (linked && !mineorroot(ls.st_uid)) {
        if (!replacelink(leaf, text))
            return false;
        tdropvariants("voxtal.def");
        return true;
    }
    walkend w;
    if (!walkpath(leaf, walkcheck::links, &w)) {
        if (w.why.empty())
            return failed();
        return refuse(EPERM, w.where == leaf ? w.why : w.where + ": " + w.why);
    }
    int fd = openwalked(w, linked);
    ::close(w.dir);
    if (fd < 0 || !overwrite(fd, text))
        return false;
    tdropvariants("voxtal.def");
    return true;
}

}  // namespace

int deferror() { return deferr; }

std::string_view defcause() { return defwhy; }

bool writeinfo(std::string_view path, int page)
{
    // The old record stays until the new one is written whole (rewrite).
    textbuf<48> rec;
    rec.add(h);
    rec.add(path);
    rec.add(h);
    rec.add(g);
    rec.add('0');
    rec.add(g);
    std::array<char, 8> num{};
    auto r = std::to_chars(num.data(), num.data() + num.size(), page);
    rec.add(std::string_view(num.data(), static_cast<std::size_t>(r.ptr - num.data())));
    // Two runs rewriting it at once would interleave their records: they
    // take the directory's turn, as the outputs' writers do. Its entry is
    // synced too, when the rewrite made one.
    bool turn = taketurn("");
    bool ok = rewrite(rec.view()) && (syncdir(".") || failed());
    int e = errno;
    if (turn)
        giveturn("");
    errno = e;
    return ok;
}
