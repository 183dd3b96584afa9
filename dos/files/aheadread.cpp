/*
 * Runs the second thread that fills an input's next buffer. arhand stores the request and wakes or
 * starts the thread, readloop reads and leaves its result in the same struct, and arwait collects
 * it. Those fields have no lock of their own: the handover decides whose turn it is.
 */
#include "dos/files/aheadread.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dos/shared/cpus.h"
#include "dos/shared/quietthread.h"

namespace {

bool aheadalways = false;  // setaheadreads

void* readloop(void* arg)
{
    auto* a = static_cast<aheadread*>(arg);
    while (honext(&a->h)) {
        ssize_t r;
        do
            r = ::read(a->fd, a->buf, a->n);
        while (r < 0 && errno == EINTR);
        // errno belongs to each thread, so it travels in err for arwait to set again.
        a->err = r < 0 ? errno : 0;
        // The search for a Ctrl-Z is the thread's too: it meets the bytes
        // while they are in its processor's cache.
        a->cut = false;
        if (r > 0)
            if (const void* z = std::memchr(a->buf, 26, static_cast<std::size_t>(r))) {
                // A Ctrl-Z as the first byte gives 0 like the end of the file; cut tells them
                // apart.
                r = static_cast<const char*>(z) - a->buf;
                a->cut = true;
            }
        a->got = r;
        hodone(&a->h);
    }
    return nullptr;
}

}  // namespace

bool arhand(aheadread* a, int fd, char* buf, std::size_t n)
{
    a->fd = fd;
    a->buf = buf;
    a->n = n;
    if (a->running) {
        hogive(&a->h);
        return true;
    }
    int idle = idleprocessors();
    if (idle <= 1 && !aheadalways)
        return false;
    hostart(&a->h, idle);
    a->running = startquiet(&a->thread, readloop, a);
    // No thread will take the buffer, so it must not stay marked as handed over.
    if (!a->running)
        a->h.full.store(false);
    return a->running;
}

ssize_t arwait(aheadread* a)
{
    howait(&a->h);
    if (a->got < 0)
        errno = a->err;
    return a->got;
}

void setaheadreads(bool always) { aheadalways = always; }

void arstop(aheadread* a)
{
    if (!a->running)
        return;
    hoend(&a->h);
    pthread_join(a->thread, nullptr);
    a->running = false;
}
