/*
 * Keeps the cleanups in eight atomic slots, changed by compare-and-exchange, so that a signal
 * handler can read them at any moment without a lock.
 */
#include "dos/shared/cleanups.h"

#include <array>
#include <atomic>

namespace {

std::array<std::atomic<cleanup>, 8> cleanups{};
static_assert(std::atomic<cleanup>::is_always_lock_free, "read in signal handlers");

}  // namespace

void runcleanups()
{
    for (auto& c : cleanups)
        if (cleanup f = c.load())
            f();
}

bool addcleanup(cleanup f)
{
    for (auto& c : cleanups)
        if (c.load() == f)
            return true;
    for (auto& c : cleanups) {
        // Set anew for each slot, as a failed exchange overwrites it with the cleanup found there.
        cleanup none = nullptr;
        if (c.compare_exchange_strong(none, f))
            return true;
    }
    return false;
}

void dropcleanup(cleanup f)
{
    for (auto& c : cleanups) {
        cleanup was = f;
        c.compare_exchange_strong(was, nullptr);
    }
}
