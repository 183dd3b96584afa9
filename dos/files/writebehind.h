// An output's full buffers written by a second thread while the program
// fills its next one, so that the copy into the file system's cache is no
// longer in the program's way. Started on the first buffer handed over,
// ended by wbstop, so the thread lives only while an output is being
// written: no fork or exit ever meets it. Each side waits for the other
// as handover.h says.
//
// A write that fails is met by the next wbwait, as errno, and by every
// one after it: the file's own failure.
#pragma once

#include <pthread.h>

#include <cstddef>

#include "dos/shared/handover.h"

struct writebehind {
    bool running = false;
    int fd = -1;
    const char* buf = nullptr;  // handed over and not yet written
    std::size_t n = 0;
    int err = 0;  // errno of a failed write, 0 while none failed
    handover h;
    pthread_t thread{};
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
