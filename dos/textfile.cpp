#include "dos/textfile.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dos/dosname.h"
#include "dos/hostopen.h"
#include "dos/sink.h"
#include "dos/terminal.h"

namespace {

// A fixed pool, so that closing all files needs no list and memory does
// not grow with use.
std::array<tfile, 8> pool;

tfile* takeslot(int fd, bool writing)
{
    for (tfile& f : pool)
        if (!f.used) {
            f = tfile{};
            f.used = true;
            f.writing = writing;
            f.fd = fd;
            return &f;
        }
    ::close(fd);
    return nullptr;
}

struct split {
    std::string dir;   // host path of the directory
    std::string leaf;  // the DOS name's last component
};

split splitname(std::string_view dosname)
{
    std::size_t cut = dosname.find_last_of("\\/");
    if (cut == std::string_view::npos)
        return {".", std::string(dosname)};
    return {hostpath(dosname.substr(0, cut + 1)), std::string(dosname.substr(cut + 1))};
}

// The host path an output of this DOS name goes to: the existing file it
// matches, else the name as the program spells it.
std::string outputpath(const split& sp, const dosmatches& m)
{
    return sp.dir + "/" + (m.first.empty() ? sp.leaf : m.first);
}

// Removes the other files that match the DOS name, so that one is left.
void dropvariants(const split& sp, const dosmatches& m)
{
    for (std::size_t i = 0; i < m.nothers; ++i)
        ::unlink((sp.dir + "/" + m.others[i]).c_str());
}

openhook hook = nullptr;

bool openallowed(const std::string& path, bool writing)
{
    if (!hook)
        return true;
    int e = hook(path, writing);
    errno = e;
    return e == 0;
}

// Only regular files are the program's files.
int openregular(const std::string& path, int flags) { return openhost(path, flags, true); }

// A large output is sent on to the disk while it grows, so that the sync
// that ends it has little left to wait for: the program never reads back
// what it wrote, and the advice that it will not has the system start the
// writing at once.
constexpr off_t startevery = 4 << 20;

bool flushbuf(tfile* f)
{
    if (!f->failed && !writeall(f->fd, f->buf.data(), f->len))
        f->failed = true;
    f->written += static_cast<off_t>(f->len);
    f->len = 0;
    if (!f->failed && f->written - f->started >= startevery) {
        ::posix_fadvise(f->fd, f->started, f->written - f->started, POSIX_FADV_DONTNEED);
        f->started = f->written;
    }
    return !f->failed;
}

bool putraw(tfile* f, char c)
{
    if (f->failed)
        return false;
    if (f->len == f->buf.size() && !flushbuf(f))
        return false;
    f->buf[f->len++] = c;
    return true;
}

}  // namespace

tfile* topen(std::string_view dosname)
{
    conflush();
    std::string path = hostpath(dosname);
    if (!openallowed(path, false))
        return nullptr;
    int fd = openregular(path, O_RDONLY);
    if (fd < 0)
        return nullptr;
    return takeslot(fd, false);
}

tfile* tcreate(std::string_view dosname)
{
    conflush();
    split sp = splitname(dosname);
    dosmatches m = findmatches(sp.dir, sp.leaf);
    std::string path = outputpath(sp, m);
    if (!openallowed(path, true))
        return nullptr;
    // Emptied only once it is known to be a regular file.
    int fd = openregular(path, O_WRONLY | O_CREAT);
    if (fd < 0)
        return nullptr;
    if (::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return nullptr;
    }
    dropvariants(sp, m);
    return takeslot(fd, true);
}

void setopenhook(openhook h) { hook = h; }

tfile* tcreateunique(std::string* name)
{
    conflush();
    char tmpl[] = "vxXXXXXX";
    int fd = ::mkstemp(tmpl);
    if (fd < 0)
        return nullptr;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    // mkstemp makes it private; it is to become an ordinary output.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    *name = tmpl;
    tfile* f = takeslot(fd, true);
    if (!f)
        ::unlink(tmpl);
    return f;
}

bool tfill(tfile* f)
{
    if (f->atend)
        return false;
    ssize_t r;
    do
        r = ::read(f->fd, f->buf.data(), f->buf.size());
    while (r < 0 && errno == EINTR);
    if (r <= 0) {
        f->atend = true;
        f->failed = r < 0;
        return false;
    }
    // A Ctrl-Z ends the text: nothing after it is ever read.
    auto n = static_cast<std::size_t>(r);
    if (const void* z = std::memchr(f->buf.data(), 26, n)) {
        n = static_cast<std::size_t>(static_cast<const char*>(z) - f->buf.data());
        f->atend = true;
    }
    f->pos = 0;
    f->len = n;
    return n > 0;
}

bool tgets(tfile* f, std::span<char> buf)
{
    std::size_t n = 0;
    int c = tgetc(f);
    if (c < 0) {
        if (!buf.empty())
            buf[0] = 0;
        return false;
    }
    for (; c >= 0; c = tgetc(f)) {
        if (n + 1 < buf.size())
            buf[n++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    if (!buf.empty())
        buf[n] = 0;
    return true;
}

bool tputcslow(tfile* f, char c)
{
    if (c == '\n' && !putraw(f, '\r'))
        return false;
    return putraw(f, c);
}

bool tflushfor(tfile* f, std::size_t n)
{
    return flushbuf(f) && n <= f->buf.size();
}

bool tputs(tfile* f, std::string_view s)
{
    for (char c : s)
        if (!tputc(f, c))
            return false;
    return true;
}

bool tsync(tfile* f)
{
    if (!flushbuf(f))
        return false;
    if (::fsync(f->fd) != 0)
        f->failed = true;
    return !f->failed;
}

bool tclose(tfile* f)
{
    if (!f || !f->used)
        return false;
    bool ok = true;
    if (f->writing)
        ok = flushbuf(f);
    if (::close(f->fd) != 0)
        ok = false;
    ok = ok && !f->failed;
    *f = tfile{};
    return ok;
}

void tcloseall()
{
    for (tfile& f : pool)
        if (f.used)
            tclose(&f);
}

bool terror(const tfile* f) { return f->failed; }

bool tremove(std::string_view dosname)
{
    conflush();
    split sp = splitname(dosname);
    dosmatches m = findmatches(sp.dir, sp.leaf);
    if (m.first.empty() || ::unlink((sp.dir + "/" + m.first).c_str()) != 0)
        return false;
    dropvariants(sp, m);
    return true;
}

bool trename(std::string_view from, std::string_view to)
{
    conflush();
    std::string src = hostpath(from);
    split sp = splitname(to);
    dosmatches m = findmatches(sp.dir, sp.leaf);
    std::string dst = outputpath(sp, m);
    // Like an output opened for writing, only a regular file is replaced:
    // a device, FIFO or directory of that name stays as it is.
    struct stat st;
    if (::stat(dst.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        errno = EEXIST;
        return false;
    }
    if (::rename(src.c_str(), dst.c_str()) != 0)
        return false;
    dropvariants(sp, m);
    return true;
}

bool tsamefile(std::string_view a, std::string_view b)
{
    struct stat sa, sb;
    if (::stat(hostpath(a).c_str(), &sa) != 0 || ::stat(hostpath(b).c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool tfmt::write(tfile* f, std::string_view fmt, std::span<const arg> args)
{
    std::size_t k = 0;
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] != '%' || i + 1 == fmt.size()) {
            tputc(f, fmt[i]);
            continue;
        }
        char conv = fmt[++i];
        if (conv == '%' || k >= args.size()) {
            tputc(f, '%');
            continue;
        }
        const arg& a = args[k++];
        if (a.kind == 'c') {
            tputc(f, a.c);
        } else if (a.kind == 's') {
            tputs(f, a.s);
        } else {
            std::array<char, 24> num;
            auto r = std::to_chars(num.data(), num.data() + num.size(), a.d);
            for (const char* p = num.data(); p != r.ptr; ++p)
                tputc(f, *p);
        }
    }
    return !f->failed;
}
