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

// The spins between two looks at what a wait waits for: a look is several
// instructions and a spin one, so a spinning thread spends a few times
// fewer on the same wait, and the other thread's line of memory is read
// less often. Less than a microsecond late at most.
constexpr int spinsperlook = 8;

// Spins at most n times until done() holds: whether it holds. The caller
// sleeps when it does not.
template <class F>
bool spinuntil(int n, F done)
{
    for (int i = 0; i < n; i += spinsperlook) {
        if (done())
            return true;
        for (int k = 0; k < spinsperlook; ++k)
            spinpause();
    }
    return done();
}
