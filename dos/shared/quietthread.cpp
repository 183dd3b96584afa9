/*
 * Blocks signals around pthread_create, as a new thread inherits its creator's mask, then restores
 * the caller's.
 */
#include "dos/shared/quietthread.h"

#include <csignal>

bool startquiet(pthread_t* thread, void* (*fn)(void*), void* arg)
{
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    bool started = pthread_create(thread, nullptr, fn, arg) == 0;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return started;
}
