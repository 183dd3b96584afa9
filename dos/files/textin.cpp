#include "dos/files/textin.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

bool trefill(textin* f)
{
    std::size_t kept = f->len - f->pos;
    if (f->atend || f->fd < 0 || kept == f->buf.size())
        return false;
    std::memmove(f->buf.data(), f->buf.data() + f->pos, kept);
    f->pos = 0;
    f->len = kept;
    ssize_t r;
    do
        r = ::read(f->fd, f->buf.data() + kept, f->buf.size() - kept);
    while (r < 0 && errno == EINTR);
    if (r <= 0) {
        f->atend = true;
        if (r < 0) {
            f->failed = true;
            f->err = errno;
        }
        return false;
    }
    auto n = static_cast<std::size_t>(r);
    char* added = f->buf.data() + kept;
    if (const void* z = std::memchr(added, 26, n)) {
        n = static_cast<std::size_t>(static_cast<const char*>(z) - added);
        f->atend = true;
    }
    f->len = kept + n;
    return n > 0;
}
