// A growing output sent on to the disk by a second thread while the
// program goes on writing it, so that the sync that ends the file finds
// little left to write. Started on the first post, ended by sastop, so the
// thread lives only while a large output is being written: no fork or
// exit ever meets it.
//
// The sync it runs reports a failed write once only, to whichever caller
// comes first: sastop passes that failure on, and the caller must count it
// as the file's own.
#pragma once

#include <pthread.h>
#include <sys/types.h>

// How much a growing file gains between posts: syncs much closer together
// keep the thread busy on a loaded machine and slow the writer.
constexpr off_t aheadevery = 4 << 20;

struct syncahead {
    bool running = false;
    bool ending = false;
    int fd = -1;
    off_t posted = 0, synced = 0;  // bytes handed to the thread; of them, on the disk
    int err = 0;                   // errno of a failed sync, 0 while none failed
    pthread_t thread{};
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t wake = PTHREAD_COND_INITIALIZER;
};

// The first upto bytes of fd are written and may go to the disk. Starts
// the thread, its signals all blocked so that every signal stays the main
// thread's; where no thread can be started, nothing goes ahead and the
// file's own sync does it all.
void sapost(syncahead* s, int fd, off_t upto);

// Ends the thread, not waiting for more than the sync it is in. 0, or the
// errno of a sync that failed meanwhile. The fd may then be closed.
int sastop(syncahead* s);
