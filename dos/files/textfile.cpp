#include "dos/files/textfile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dos/shared/blockhook.h"
#include "dos/files/aheadread.h"
#include "dos/files/dosname.h"
#include "dos/files/drives.h"
#include "dos/files/dropahead.h"
#include "dos/files/fileseams.h"
#include "dos/files/newfile.h"
#include "dos/files/openhost.h"
#include "dos/files/scratch.h"
#include "dos/shared/sink.h"
#include "dos/files/syncahead.h"
#include "dos/files/textscan.h"
#include "dos/files/writebehind.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// A fixed pool, so that closing all files needs no list and memory does
// not grow with use. The buffers are never cleared: a slot's pages are
// only touched once a file of it is read or written that far.
constexpr std::size_t poolsize = 8;
std::array<tfile, poolsize> pool;
alignas(64) std::array<std::array<char, tslack + tbufsize + tslack>, poolsize> store;
std::array<syncahead, poolsize> aheads;
// A written file's second buffer, filled while the first is written by
// its thread; its pages are touched by any output past one buffer.
alignas(64) std::array<std::array<char, tslack + tbufsize + tslack>, poolsize> spares;
std::array<writebehind, poolsize> behinds;
// The pages of the file a written one is to replace, going meanwhile.
std::array<dropahead, poolsize> drops;
// A read file's thread reading on ahead into the slot's second buffer.
std::array<aheadread, poolsize> readers;

std::size_t slotof(const tfile* f) { return static_cast<std::size_t>(f - pool.data()); }
syncahead* aheadof(const tfile* f) { return &aheads[slotof(f)]; }
writebehind* behindof(const tfile* f) { return &behinds[slotof(f)]; }
dropahead* dropof(const tfile* f) { return &drops[slotof(f)]; }

// The buffer of f's slot it is not filling.
std::span<char> otherbuf(const tfile* f)
{
    char* first = store[slotof(f)].data() + tslack;
    return {f->buf.data() == first ? spares[slotof(f)].data() + tslack : first, tbufsize};
}

// An unused slot, its buffer kept.
void resetslot(tfile& f)
{
    std::span<char> buf = f.buf;
    f = tfile{};
    f.buf = buf;
}

tfile* takeslot(int fd, bool writing)
{
    for (std::size_t i = 0; i < poolsize; ++i)
        if (tfile& f = pool[i]; !f.used) {
            resetslot(f);
            f.buf = std::span<char>(store[i].data() + tslack, tbufsize);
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

// The files this run has opened for reading, by identity. Should there be
// more than the table holds, every file counts as read: no variant is then
// removed at all, rather than one the run reads.
struct fileid {
    dev_t dev;
    ino_t ino;
};
std::array<fileid, 16> reads;
std::size_t nreads = 0;
bool readsfull = false;

bool known(const struct stat& st)
{
    for (std::size_t i = 0; i < nreads; ++i)
        if (reads[i].dev == st.st_dev && reads[i].ino == st.st_ino)
            return true;
    return false;
}

void noteread(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        readsfull = true;
    else if (known(st))
        return;
    else if (nreads == reads.size())
        readsfull = true;
    else
        reads[nreads++] = {st.st_dev, st.st_ino};
}

// The file st describes is one this run has read.
bool isread(const struct stat& st) { return readsfull || known(st); }

// The path leads (through any link) to a file this run has read.
bool isread(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && isread(st);
}

// Only a regular file (or a link to one) that this run does not read is
// removed: a directory, FIFO or device of the name stays as it is.
bool removable(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !isread(st);
}

// Removes the other files that match the DOS name, so that one is left,
// but never a file this run reads.
void dropvariants(const split& sp, const dosmatches& m)
{
    for (std::size_t i = 0; i < m.nothers; ++i) {
        std::string path = sp.dir + "/" + m.others[i];
        if (removable(path))
            ::unlink(path.c_str());
    }
}

openhook hook = nullptr;

int lasterr = 0;

// Notes errno as the latest failure; the result, false, for the caller to
// pass on.
bool failed()
{
    lasterr = errno;
    return false;
}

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

// A large output is sent on to the disk while it grows (every aheadevery
// bytes), so that the sync that ends it has little left to wait for.
//
// For the writer that formats into the buffer (textscan.h), a full buffer
// goes to the thread and the other one is filled meanwhile; any other is
// written here, after those before it. The first full buffer starts the
// sending ahead as well, so that every output past one buffer takes the
// same memory and threads, whatever its size: the peak stays flat with
// the files'. Two buffers, not halves of one: writes half as large took
// some 15 per cent longer.
bool flushbuf(tfile* f, bool behind = false)
{
    writebehind* w = behindof(f);
    if (f->failed) {
    } else if (behind && f->len > 0 && wbhand(w, f->fd, f->buf.data(), f->len)) {
        f->buf = otherbuf(f);
    } else if (!wbwait(w) || !writeall(f->fd, f->buf.data(), f->len)) {
        f->failed = !failed();
    }
    if (!f->failed && f->written == 0 && (behind || f->len == f->buf.size()))
        sapost(aheadof(f), f->fd, 0);
    f->written += static_cast<off_t>(f->len);
    f->len = 0;
    if (!f->failed && f->written - f->ahead >= aheadevery) {
        sapost(aheadof(f), f->fd, f->written);
        f->ahead = f->written;
    }
    return !f->failed;
}

// Ends the sending ahead; a write that failed on the way is the file's.
bool endahead(tfile* f)
{
    if (!wbstop(behindof(f)) && !f->failed)
        f->failed = !failed();
    if (int e = sastop(aheadof(f)); e != 0 && !f->failed) {
        errno = e;
        f->failed = !failed();
    }
    dastop(dropof(f));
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

namespace {

// A text file opened for reading; noted among the files this run read
// unless it is read aside.
tfile* openforread(std::string_view dosname, bool note)
{
    beforeblock(blockon::file);
    std::string path = hostpath(dosname);
    errno = ENOENT;
    if (path.empty() || !openallowed(path, false))
        return failed(), nullptr;
    int fd = openregular(path, O_RDONLY);
    if (fd < 0)
        return failed(), nullptr;
    if (note)
        noteread(fd);
    return takeslot(fd, false);
}

}  // namespace

tfile* topen(std::string_view dosname) { return openforread(dosname, true); }

tfile* topenaside(std::string_view dosname) { return openforread(dosname, false); }

tfile* tcreate(std::string_view dosname)
{
    beforeblock(blockon::file);
    split sp = splitname(dosname);
    dosmatches m = findmatches(sp.dir, sp.leaf);
    std::string path = outputpath(sp, m);
    if (!openallowed(path, true))
        return failed(), nullptr;
    // Emptied only once it is known to be a regular file.
    int fd = openregular(path, O_WRONLY | O_CREAT);
    if (fd < 0)
        return failed(), nullptr;
    if (::ftruncate(fd, 0) != 0) {
        failed();
        ::close(fd);
        return nullptr;
    }
    dropvariants(sp, m);
    return takeslot(fd, true);
}

void setopenhook(openhook h) { hook = h; }

tfile* tcreateunique(std::string* name) { return tcreateuniquein(".", name); }

tfile* tcreateuniquein(std::string_view dir, std::string* name)
{
    beforeblock(blockon::file);
    if (!openallowed(dir == "." ? std::string("./vxXXXXXX") : std::string(dir) + "/vxXXXXXX", true))
        return failed(), nullptr;
    std::string path;
    int fd = holdnamed(dir, &path);
    if (fd < 0)
        return failed(), nullptr;
    tfile* f = takeslot(fd, true);
    if (!f) {
        tdiscard(path);
        return nullptr;
    }
    *name = path;
    return f;
}

void tdiscard(std::string_view name) { removescratch(name); }

void treplaces(tfile* f, const std::string& old, const std::function<bool(const struct stat&)>& reads)
{
    if (reads)
        dastart(dropof(f), AT_FDCWD, old, reads);
    else
        dastart(dropof(f), AT_FDCWD, old, [](const struct stat& st) { return isread(st); });
}

bool twasread(std::string_view dosname) { return isread(hostpath(dosname)); }

void tforgetreads()
{
    nreads = 0;
    readsfull = false;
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

bool tflushfor(tfile* f, std::size_t n) { return flushbuf(f, f->behind) && n <= f->buf.size(); }

void treadahead(tfile* f)
{
    if (f->writing || f->len > 0)
        return;
    std::size_t half = tbufsize / 2;
    f->buf = f->buf.first(half);
    tstartahead(f, &readers[slotof(f)], std::span<char>(spares[slotof(f)].data() + tslack, half));
}

void tsmallwrites(tfile* f)
{
    f->behind = false;
    f->buf = f->buf.first(tbufsize / 4);
}

bool tsettle(tfile* f)
{
    if (!f->failed && !wbwait(behindof(f)))
        f->failed = !failed();
    return !f->failed;
}

namespace {

// Every carriage return of t is the end of a CR LF and every line feed is:
// t is then the text the rule writes of it.
bool crlfonly(std::span<const char> t)
{
    if (t.empty())
        return true;
    if (t.front() == '\n' || t.back() == '\r')
        return false;
    const char* p = t.data();
    std::size_t n = t.size() - 1, i = 0;  // the pairs p[i], p[i + 1]
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    __m128i odd = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
        odd = _mm_or_si128(odd, _mm_xor_si128(_mm_cmpeq_epi8(a, cr), _mm_cmpeq_epi8(b, lf)));
    }
    if (_mm_movemask_epi8(odd) != 0)
        return false;
#endif
    for (; i < n; ++i)
        if ((p[i] == '\r') != (p[i + 1] == '\n'))
            return false;
    return true;
}

}  // namespace

bool tputtext(tfile* f, std::span<const char> raw)
{
    // At most half a buffer at a time, as a piece of line feeds doubles.
    while (!raw.empty() && !f->failed) {
        std::span<const char> t = raw.first(std::min(raw.size(), f->buf.size() / 2));
        raw = raw.subspan(t.size());
        char* o = troom(f, 2 * t.size());
        if (!o)
            return false;
        // A line feed the piece begins with, and carriage returns it ends
        // with, whose line feeds come in the next piece, are taken one by
        // one; the rest is copied when it is CR LF text.
        for (; !t.empty() && t.front() == '\n'; t = t.subspan(1))
            o = tnewline(o);
        std::size_t crs = 0;
        while (crs < t.size() && t[t.size() - 1 - crs] == '\r')
            ++crs;
        std::span<const char> mid = t.first(t.size() - crs);
        if (crlfonly(mid)) {
            o = std::copy(mid.begin(), mid.end(), o);
        } else {
            for (char c : mid) {
                if (c == '\n')
                    o = tnewline(o);
                else if (c != '\r')
                    *o++ = c;
            }
        }
        tfilled(f, o);
    }
    return !f->failed;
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
    if (!flushbuf(f) || !endahead(f))
        return false;
    if (!syncfile(f->fd))
        f->failed = !failed();
    return !f->failed;
}

bool tahead(tfile* f)
{
    if (!flushbuf(f))
        return false;
    if (aheadof(f)->running && f->ahead < f->written) {
        sapost(aheadof(f), f->fd, f->written);
        f->ahead = f->written;
    }
    return true;
}

bool tclose(tfile* f)
{
    if (!f || !f->used)
        return false;
    bool ok = true;
    if (f->writing) {
        ok = flushbuf(f);
        ok = endahead(f) && ok;
    }
    tstopahead(f);
    if (::close(f->fd) != 0)
        ok = failed();
    ok = ok && !f->failed;
    resetslot(*f);
    return ok;
}

void tcloseall()
{
    for (tfile& f : pool)
        if (f.used)
            tclose(&f);
}

bool terror(const tfile* f) { return f->failed; }

int tlasterror() { return lasterr; }

bool tremove(std::string_view dosname)
{
    beforeblock(blockon::file);
    split sp = splitname(dosname);
    dosmatches m = findmatches(sp.dir, sp.leaf);
    if (m.first.empty())
        return false;
    std::string path = sp.dir + "/" + m.first;
    if (!removable(path) || ::unlink(path.c_str()) != 0)
        return false;
    dropvariants(sp, m);
    return true;
}

bool trename(std::string_view from, std::string_view to)
{
    beforeblock(blockon::file);
    split sp = splitname(to);
    dosmatches m = findmatches(sp.dir, sp.leaf);
    if (!placenamed(from, hostpath(from), outputpath(sp, m)))
        return failed();
    dropvariants(sp, m);
    return true;
}

bool trenamehost(std::string_view from, std::string_view to)
{
    return placenamed(from, std::string(from), std::string(to)) || failed();
}

namespace {

bool keeps(const std::string& path)
{
    int e = keepsbecause(path, true);
    if (e == 0)
        return false;
    errno = e;
    failed();
    return true;
}

}  // namespace

bool tkeepsname(std::string_view dosname)
{
    beforeblock(blockon::file);
    split sp = splitname(dosname);
    dosmatches m = findmatches(sp.dir, sp.leaf);
    return !m.first.empty() && keeps(outputpath(sp, m));
}

bool tkeepshost(std::string_view path) { return keeps(std::string(path)); }

bool tisread(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) != 0 || isread(st);
}

std::string toutputpath(std::string_view dosname)
{
    split sp = splitname(dosname);
    return outputpath(sp, findmatches(sp.dir, sp.leaf));
}

void tdropvariants(std::string_view dosname)
{
    split sp = splitname(dosname);
    dropvariants(sp, findmatches(sp.dir, sp.leaf));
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
