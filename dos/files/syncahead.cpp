#include "dos/files/syncahead.h"

#include <cerrno>
#include <unistd.h>

#include "dos/shared/quietthread.h"

namespace {

// Syncs what was posted until told to end. A new post that comes while a
// sync runs is taken by the next one, so a slow disk sees fewer, larger
// syncs rather than a queue.
void* syncloop(void* arg)
{
    auto* s = static_cast<syncahead*>(arg);
    pthread_mutex_lock(&s->lock);
    for (;;) {
        while (s->posted == s->synced && !s->ending)
            pthread_cond_wait(&s->wake, &s->lock);
        if (s->ending)
            break;
        off_t upto = s->posted;
        pthread_mutex_unlock(&s->lock);
        int r = ::fdatasync(s->fd);
        int e = errno;
        pthread_mutex_lock(&s->lock);
        s->synced = upto;
        if (r != 0) {
            s->err = e;
            break;
        }
    }
    pthread_mutex_unlock(&s->lock);
    return nullptr;
}

}  // namespace

void sapost(syncahead* s, int fd, off_t upto)
{
    if (!s->running) {
        s->ending = false;
        s->fd = fd;
        s->posted = upto;
        s->synced = 0;
        s->err = 0;
        s->running = startquiet(&s->thread, syncloop, s);
        return;
    }
    pthread_mutex_lock(&s->lock);
    s->posted = upto;
    pthread_cond_signal(&s->wake);
    pthread_mutex_unlock(&s->lock);
}

int sastop(syncahead* s)
{
    if (!s->running)
        return 0;
    pthread_mutex_lock(&s->lock);
    s->ending = true;
    pthread_cond_signal(&s->wake);
    pthread_mutex_unlock(&s->lock);
    pthread_join(s->thread, nullptr);
    s->running = false;
    return s->err;
}
