#include "dos/shared/handover.h"

#include "dos/shared/cpus.h"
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

}  // namespace

void hostart(handover* h)
{
    h->spins = idleprocessors() > 1 ? spinsbeforesleep : 0;
    h->ending.store(false);
    h->full.store(true);
}

bool honext(handover* h)
{
    auto ready = [h] { return h->full.load(std::memory_order_acquire) || h->ending.load(std::memory_order_acquire); };
    if (!spinuntil(h->spins, ready)) {
        pthread_mutex_lock(&h->lock);
        h->asleep.store(true);
        while (!h->full.load() && !h->ending.load())
            pthread_cond_wait(&h->wake, &h->lock);
        h->asleep.store(false);
        pthread_mutex_unlock(&h->lock);
    }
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
    if (spinuntil(h->spins, [h] { return !h->full.load(std::memory_order_acquire); }))
        return;
    pthread_mutex_lock(&h->lock);
    h->waiting.store(true);
    while (h->full.load())
        pthread_cond_wait(&h->done, &h->lock);
    h->waiting.store(false);
    pthread_mutex_unlock(&h->lock);
}

void hoend(handover* h)
{
    howait(h);
    pthread_mutex_lock(&h->lock);
    h->ending.store(true);
    pthread_cond_signal(&h->wake);
    pthread_mutex_unlock(&h->lock);
}
