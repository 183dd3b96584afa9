// An output's full buffers written by a second thread while the program
// fills its next one, so that the copy into the file system's cache is no
// longer in the program's way. Started on the first buffer handed over,
// ended by wbstop, so the thread lives only while an output is being
// written: no fork or exit ever meets it.
//
// Where a processor is free for the thread as it starts, each side waits
// for the other a little before it sleeps, as the next buffer, or the end
// of the last one's write, is mostly some microseconds away: waking a
// sleeping thread for every buffer cost the program more than the rest of
// the handing over. On a busy machine the spinning would take another
// program's processor, and both sleep at once.
//
// A write that fails is met by the next wbwait, as errno, and by every
// one after it: the file's own failure.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>

struct writebehind {
    bool running = false;
    int fd = -1;
    std::size_t n = 0;
    int err = 0;                            // errno of a failed write, 0 while none failed
    int spins = 0;                          // before either side sleeps
    std::atomic<const char*> buf{nullptr};  // handed over and not yet written; nullptr for none
    std::atomic<bool> ending{false};
    std::atomic<bool> asleep{false};   // the thread sleeps until wake
    std::atomic<bool> waiting{false};  // the program sleeps until done
    pthread_t thread{};
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t wake = PTHREAD_COND_INITIALIZER;
    pthread_cond_t done = PTHREAD_COND_INITIALIZER;
};

// Hands n bytes at buf over, to be written to fd after those handed over
// before: they are the thread's until wbwait returns. False when no thread
// could be started (its signals all blocked, so that every signal stays
// the main thread's) or a write has failed: the caller writes them itself.
bool wbhand(writebehind* w, int fd, const char* buf, std::size_t n);

// Waits until the bytes handed over are written: false, with errno, when
// a write of them failed.
bool wbwait(writebehind* w);

// Waits as wbwait, then ends the thread: false with errno as wbwait. The
// next wbhand starts anew with nothing of this file's.
bool wbstop(writebehind* w);
