// A thread of the program's own work, started with every signal blocked,
// so that every signal stays the main thread's: its handler's cleanups
// and its passing the signal on run where the program expects them.
#pragma once

#include <pthread.h>

// Starts fn(arg) in a new thread: false, with nothing started, when none
// could be.
bool startquiet(pthread_t* thread, void* (*fn)(void*), void* arg);
