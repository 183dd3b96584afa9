// An input's next buffer read by a second thread while the program reads
// the one before, so that the copy out of the file system's cache is no
// longer in the program's way: writebehind.h the other way. Started on the
// first buffer handed over, ended by arstop before the file is closed.
// Each side waits for the other as handover.h says. textin.h reads through
// it, its two buffers changing places.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <cstddef>
#include <span>

#include "dos/shared/handover.h"

struct aheadread {
    bool running = false;
    int fd = -1;
    char* buf = nullptr;  // handed over, being read into
    std::size_t n = 0;
    ssize_t got = 0;   // what the read gave: bytes, 0 at the end, -1
    bool cut = false;  // a Ctrl-Z ended the text within them, got before it
    int err = 0;       // errno of a read that failed
    handover h;
    pthread_t thread{};
    // The reader's: its second buffer, the bytes read into it and not yet
    // taken, and whether a read into it is handed over.
    std::span<char> other;
    std::span<char> pend;
    bool inflight = false;
};

// Hands buf over, to read at most n bytes of fd into, after those read
// before. The first starts the thread, its signals all blocked, where a
// processor is free for it. False when it was not started: the caller
// reads itself.
bool arhand(aheadread* a, int fd, char* buf, std::size_t n);

// Waits for that read: got as above, errno set when it is -1.
ssize_t arwait(aheadread* a);

// Ends the thread, once its read is done.
void arstop(aheadread* a);

// For tests: the thread started whatever the processors (true), or as
// they allow (false).
void setaheadreads(bool always);
