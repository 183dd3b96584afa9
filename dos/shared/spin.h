// A wait for another thread that spins a little before it sleeps, as what
// it waits for is often only microseconds away and waking a sleeping
// thread costs more than that.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The spins before a wait sleeps: some 100 microseconds on the machines
// measured.
constexpr int spinsbeforesleep = 4096;

// One spin, which lets the processor's other thread go on meanwhile.
inline void spinpause()
{
#if defined(__SSE2__)
    _mm_pause();
#endif
}

// Spins at most n times until done() holds: whether it holds. The caller
// sleeps when it does not.
template <class F>
bool spinuntil(int n, F done)
{
    for (int i = 0; i < n; ++i) {
        if (done())
            return true;
        spinpause();
    }
    return done();
}
