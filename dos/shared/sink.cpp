/*
 * Writes a whole buffer to a descriptor, sleeping in poll whenever the descriptor can take no
 * more.
 */
#include "dos/shared/sink.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

bool writeall(int fd, const char* buf, std::size_t n)
{
    int stalls = 0;
    while (n > 0) {
        ssize_t w = ::write(fd, buf, n);
        if (w > 0) {
            buf += w;
            n -= static_cast<std::size_t>(w);
            stalls = 0;
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            // Only timed-out polls count: ten of 500 ms with no byte written between them give up.
            if (::poll(&p, 1, 500) == 0 && ++stalls >= 10)
                return false;
            continue;
        }
        return false;
    }
    return true;
}
