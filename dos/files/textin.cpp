#include "dos/files/textin.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dos/files/aheadread.h"

namespace {

// The room a thread's read leaves at its buffer's start, where the text
// not yet read goes when the buffers change places.
constexpr std::size_t aheadroom = 4096;

// The n bytes read at added: up to any Ctrl-Z, which ends the text.
std::size_t beforeeof(textin* f, const char* added, std::size_t n)
{
    if (const void* z = std::memchr(added, 26, n)) {
        n = static_cast<std::size_t>(static_cast<const char*>(z) - added);
        f->atend = true;
    }
    return n;
}

// The text not yet read at the buffer's start.
void keepunread(textin* f)
{
    std::size_t kept = f->len - f->pos;
    std::memmove(f->buf.data(), f->buf.data() + f->pos, kept);
    f->pos = 0;
    f->len = kept;
}

// The end of the text, or a read error (r -1, errno set).
void endread(textin* f, ssize_t r)
{
    f->atend = true;
    if (r < 0) {
        f->failed = true;
        f->err = errno;
    }
}

// trefill for a file read on ahead: the bytes the thread read, the text
// not yet read put in front of them.
bool refillahead(textin* f)
{
    aheadread* a = f->ahead;
    std::size_t kept = f->len - f->pos;
    if (kept == f->buf.size())
        return false;
    if (a->pend.empty()) {
        if (!a->inflight) {
            keepunread(f);
            return false;
        }
        ssize_t r = arwait(a);
        a->inflight = false;
        std::size_t n = r > 0 ? static_cast<std::size_t>(r) : 0;
        if (r <= 0 || a->cut)
            endread(f, r);
        if (n == 0) {
            keepunread(f);
            return false;
        }
        a->pend = a->other.subspan(aheadroom, n);
    }
    auto before = static_cast<std::size_t>(a->pend.data() - a->other.data());
    if (kept <= before) {
        // The unread text goes before the new, and the buffers change places.
        char* start = a->pend.data() - kept;
        std::memcpy(start, f->buf.data() + f->pos, kept);
        f->pos = static_cast<std::size_t>(start - a->other.data());
        f->len = before + a->pend.size();
        std::swap(f->buf, a->other);
        a->pend = {};
    } else {
        keepunread(f);
        std::size_t m = std::min(a->pend.size(), f->buf.size() - kept);
        std::memcpy(f->buf.data() + kept, a->pend.data(), m);
        f->len = kept + m;
        a->pend = a->pend.subspan(m);
    }
    if (a->pend.empty() && !f->atend) {
        a->inflight = arhand(a, f->fd, a->other.data() + aheadroom, a->other.size() - aheadroom);
        if (!a->inflight)
            f->ahead = nullptr;  // read as before from here
    }
    return true;
}

}  // namespace

void tstartahead(textin* f, aheadread* a, std::span<char> other)
{
    struct stat st;
    if (f->ahead || f->fd < 0 || f->atend || other.size() != f->buf.size() || other.size() <= 2 * aheadroom ||
        ::fstat(f->fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= static_cast<off_t>(other.size()))
        return;
    a->other = other;
    a->pend = {};
    a->inflight = arhand(a, f->fd, other.data() + aheadroom, other.size() - aheadroom);
    if (a->inflight)
        f->ahead = a;
}

void tstopahead(textin* f)
{
    if (!f->ahead)
        return;
    arstop(f->ahead);
    f->ahead->inflight = false;
    f->ahead->pend = {};
    f->ahead = nullptr;
}

bool trefill(textin* f)
{
    if (f->ahead)
        return refillahead(f);
    std::size_t kept = f->len - f->pos;
    if (f->atend || f->fd < 0 || kept == f->buf.size())
        return false;
    keepunread(f);
    ssize_t r;
    do
        r = ::read(f->fd, f->buf.data() + kept, f->buf.size() - kept);
    while (r < 0 && errno == EINTR);
    if (r <= 0) {
        endread(f, r);
        return false;
    }
    std::size_t n = beforeeof(f, f->buf.data() + kept, static_cast<std::size_t>(r));
    f->len = kept + n;
    return n > 0;
}
