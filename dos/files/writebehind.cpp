/*
 * Writes an output's buffers on a second thread, one at a time. The first wbhand starts the thread
 * with its buffer already set; later ones wait for the previous write before they replace buf and
 * n. A failed write stays in err until wbstop clears it.
 */
#include "dos/files/writebehind.h"

#include <cerrno>

#include "dos/shared/cpus.h"
#include "dos/shared/quietthread.h"
#include "dos/shared/sink.h"

namespace {

void* writeloop(void* arg)
{
    auto* w = static_cast<writebehind*>(arg);
    while (honext(&w->h)) {
        if (!writeall(w->fd, w->buf, w->n))
            w->err = errno ? errno : EIO;
        hodone(&w->h);
    }
    return nullptr;
}

}  // namespace

bool wbhand(writebehind* w, int fd, const char* buf, std::size_t n)
{
    if (!w->running) {
        if (w->err != 0)
            return false;
        w->fd = fd;
        w->buf = buf;
        w->n = n;
        hostart(&w->h, idleprocessors());
        w->running = startquiet(&w->thread, writeloop, w);
        if (!w->running)
            w->h.full.store(false);
        return w->running;
    }
    if (!wbwait(w))
        return false;
    // The file stays the one given with the first buffer until wbstop.
    w->buf = buf;
    w->n = n;
    hogive(&w->h);
    return true;
}

bool wbwait(writebehind* w)
{
    if (w->running)
        howait(&w->h);
    if (w->err != 0)
        errno = w->err;
    return w->err == 0;
}

bool wbstop(writebehind* w)
{
    bool ok = wbwait(w);
    // Ending the thread may change errno, so the wait's value is kept.
    int e = errno;
    if (w->running) {
        hoend(&w->h);
        pthread_join(w->thread, nullptr);
        w->running = false;
    }
    w->err = 0;
    errno = e;
    return ok;
}
