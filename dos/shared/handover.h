// One buffer at a time handed from the program to a thread of its own,
// which works on it (writes it out, reads into it) while the program goes
// on: the handing over, for both sides. The thread's module keeps what the
// work needs beside it, set before hogive and read after honext.
//
// Where a processor is free for the thread as it starts, each side waits
// for the other a little before it sleeps, as the next buffer, or the end
// of the last one's work, is mostly some microseconds away: waking a
// sleeping thread for every buffer cost the program more than the rest of
// the handing over. On a busy machine the spinning would take another
// program's processor, and both sleep at once.
#pragma once

#include <pthread.h>

#include <atomic>

struct handover {
    int spins = 0;                     // before either side sleeps
    std::atomic<bool> full{false};     // a buffer handed over and not yet done
    std::atomic<bool> ending{false};   // the thread is to end
    std::atomic<bool> asleep{false};   // the thread sleeps until wake
    std::atomic<bool> waiting{false};  // the program sleeps until done
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t wake = PTHREAD_COND_INITIALIZER;
    pthread_cond_t done = PTHREAD_COND_INITIALIZER;
};

// Before the thread starts, with its first buffer handed over: the spins
// as the machine's processors allow, idle as idleprocessors() (cpus.h)
// gave it to the caller.
void hostart(handover* h, int idle);

// The thread's side: waits for the next buffer; false once told to end.
bool honext(handover* h);
// The thread's side: the buffer's work is done.
void hodone(handover* h);

// The program's side: the next buffer handed over, the last one done.
void hogive(handover* h);
// The program's side: waits until the buffer handed over is done.
void howait(handover* h);
// The program's side: the thread told to end, once its buffer is done;
// the caller then joins it.
void hoend(handover* h);
