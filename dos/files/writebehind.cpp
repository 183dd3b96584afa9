#include "dos/files/writebehind.h"

#include <cerrno>

#include "dos/shared/cpus.h"
#include "dos/shared/quietthread.h"
#include "dos/shared/sink.h"
#include "dos/shared/spin.h"

namespace {

// The next buffer, or nullptr at the end: waited for a little, then slept
// for. The flag and the look at buf after it (both sequentially
// consistent) meet the program's store and its look at the flag: one of
// the two sees the other's.
const char* nextbuf(writebehind* w)
{
    if (spinuntil(w->spins,
                  [w] { return w->buf.load(std::memory_order_acquire) || w->ending.load(std::memory_order_acquire); }))
        return w->buf.load(std::memory_order_acquire);
    pthread_mutex_lock(&w->lock);
    w->asleep.store(true);
    const char* b;
    while (!(b = w->buf.load()) && !w->ending.load())
        pthread_cond_wait(&w->wake, &w->lock);
    w->asleep.store(false);
    pthread_mutex_unlock(&w->lock);
    return b;
}

void* writeloop(void* arg)
{
    auto* w = static_cast<writebehind*>(arg);
    while (const char* buf = nextbuf(w)) {
        bool ok = writeall(w->fd, buf, w->n);
        if (!ok)
            w->err = errno ? errno : EIO;
        w->buf.store(nullptr);
        if (w->waiting.load()) {
            pthread_mutex_lock(&w->lock);
            pthread_cond_signal(&w->done);
            pthread_mutex_unlock(&w->lock);
        }
    }
    return nullptr;
}

}  // namespace

bool wbhand(writebehind* w, int fd, const char* buf, std::size_t n)
{
    if (!w->running) {
        if (w->err != 0)
            return false;
        w->ending.store(false);
        w->spins = idleprocessors() > 1 ? spinsbeforesleep : 0;
        w->fd = fd;
        w->n = n;
        w->buf.store(buf);
        w->running = startquiet(&w->thread, writeloop, w);
        if (!w->running)
            w->buf.store(nullptr);
        return w->running;
    }
    if (!wbwait(w))
        return false;
    w->n = n;
    w->buf.store(buf);
    if (w->asleep.load()) {
        pthread_mutex_lock(&w->lock);
        pthread_cond_signal(&w->wake);
        pthread_mutex_unlock(&w->lock);
    }
    return true;
}

bool wbwait(writebehind* w)
{
    if (w->running) {
        if (!spinuntil(w->spins, [w] { return !w->buf.load(std::memory_order_acquire); })) {
            pthread_mutex_lock(&w->lock);
            w->waiting.store(true);
            while (w->buf.load())
                pthread_cond_wait(&w->done, &w->lock);
            w->waiting.store(false);
            pthread_mutex_unlock(&w->lock);
        }
    }
    if (w->err != 0)
        errno = w->err;
    return w->err == 0;
}

bool wbstop(writebehind* w)
{
    bool ok = wbwait(w);
    int e = errno;
    if (w->running) {
        pthread_mutex_lock(&w->lock);
        w->ending.store(true);
        pthread_cond_signal(&w->wake);
        pthread_mutex_unlock(&w->lock);
        pthread_join(w->thread, nullptr);
        w->running = false;
    }
    w->err = 0;
    errno = e;
    return ok;
}
