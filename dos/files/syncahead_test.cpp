#include "dos/files/syncahead.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testkit/threads.h"

namespace {

off_t syncedof(syncahead* s)
{
    pthread_mutex_lock(&s->lock);
    off_t n = s->synced;
    pthread_mutex_unlock(&s->lock);
    return n;
}

// A sync of a pipe fails (EINVAL), as a write the disk refused would: the
// failure reaches sastop, since the file's own sync would not hear of it.
TEST(Syncahead, AFailedSyncReachesTheStop)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    syncahead s;
    // The thread ends by itself after the failure, so it may be gone already.
    sapost(&s, p[1], 1);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (syncedof(&s) != 1 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_EQ(sastop(&s), EINVAL);
    EXPECT_EQ(threadsbecome(1), 1);
    // Started again for the next file, with nothing of the last one's.
    sapost(&s, p[1], 0);
    EXPECT_EQ(sastop(&s), 0);
    close(p[0]);
    close(p[1]);
}

// A file with nothing posted, or stopped at once, never waits on the thread.
TEST(Syncahead, StopsWithoutWaitingForMore)
{
    syncahead s;
    EXPECT_EQ(sastop(&s), 0);
    int fd = dup(1);
    sapost(&s, fd, 0);
    EXPECT_EQ(sastop(&s), 0);
    EXPECT_EQ(threadsbecome(1), 1);
    close(fd);
}

}  // namespace
