#include "dos/shared/handover.h"

#include "dos/shared/spin.h"

namespace {

// Wakes the other side where it sleeps, or is about to: the flag and the
// look at the state after it (both sequentially consistent) meet the
// other side's store and its look at the flag, so one of the two sees the
// other's.
void wakeif(handover* h, const std::atomic<bool>& sleeps, pthread_cond_t* c)
{
    if (sleeps.load()) {
        pthread_mutex_lock(&h->lock);
        pthread_cond_signal(c);
        pthread_mutex_unlock(&h->lock);
    }
}

// Sleeps until done() holds, flag set meanwhile for the other side to
// wake it by c.
template <class F>
void sleepuntil(handover* h, std::atomic<bool>& flag, pthread_cond_t* c, F done)
{
    pthread_mutex_lock(&h->lock);
    flag.store(true);
    while (!done())
        pthread_cond_wait(c, &h->lock);
    flag.store(false);
    pthread_mutex_unlock(&h->lock);
}

}  // namespace

void hostart(handover* h, int idle)
{
    h->spins = idle > 1 ? spinsbeforesleep : 0;
    h->ending.store(false);
    h->full.store(true);
}

bool honext(handover* h)
{
    auto ready = [h] { return h->full.load() || h->ending.load(); };
    if (!spinuntil(h->spins, ready))
        sleepuntil(h, h->asleep, &h->wake, ready);
    return h->full.load();
}

void hodone(handover* h)
{
    h->full.store(false);
    wakeif(h, h->waiting, &h->done);
}

void hogive(handover* h)
{
    h->full.store(true);
    wakeif(h, h->asleep, &h->wake);
}

void howait(handover* h)
{
    auto done = [h] { return !h->full.load(); };
    if (!spinuntil(h->spins, done))
        sleepuntil(h, h->waiting, &h->done, done);
}

void hoend(handover* h)
{
    howait(h);
    pthread_mutex_lock(&h->lock);
    h->ending.store(true);
    pthread_cond_signal(&h->wake);
    pthread_mutex_unlock(&h->lock);
}
