#include "dos/files/writebehind.h"

#include <cerrno>

#include "dos/shared/quietthread.h"
#include "dos/shared/sink.h"

namespace {

void* writeloop(void* arg)
{
    auto* w = static_cast<writebehind*>(arg);
    pthread_mutex_lock(&w->lock);
    for (;;) {
        while (!w->buf && !w->ending)
            pthread_cond_wait(&w->wake, &w->lock);
        if (!w->buf)
            break;
        const char* buf = w->buf;
        std::size_t n = w->n;
        pthread_mutex_unlock(&w->lock);
        bool ok = writeall(w->fd, buf, n);
        int e = errno;
        pthread_mutex_lock(&w->lock);
        if (!ok)
            w->err = e ? e : EIO;
        w->buf = nullptr;
        pthread_cond_signal(&w->done);
    }
    pthread_mutex_unlock(&w->lock);
    return nullptr;
}

}  // namespace

bool wbhand(writebehind* w, int fd, const char* buf, std::size_t n)
{
    if (!w->running) {
        if (w->err != 0)
            return false;
        w->ending = false;
        w->fd = fd;
        w->buf = buf;
        w->n = n;
        w->running = startquiet(&w->thread, writeloop, w);
        if (!w->running)
            w->buf = nullptr;
        return w->running;
    }
    if (!wbwait(w))
        return false;
    pthread_mutex_lock(&w->lock);
    w->buf = buf;
    w->n = n;
    pthread_cond_signal(&w->wake);
    pthread_mutex_unlock(&w->lock);
    return true;
}

bool wbwait(writebehind* w)
{
    if (w->running) {
        pthread_mutex_lock(&w->lock);
        while (w->buf)
            pthread_cond_wait(&w->done, &w->lock);
        pthread_mutex_unlock(&w->lock);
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
        w->ending = true;
        pthread_cond_signal(&w->wake);
        pthread_mutex_unlock(&w->lock);
        pthread_join(w->thread, nullptr);
        w->running = false;
    }
    w->err = 0;
    errno = e;
    return ok;
}
