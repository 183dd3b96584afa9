#include "dos/files/writebehind.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "testkit/threads.h"

namespace {

std::string contents(int fd)
{
    std::string s(64, 0);
    ssize_t n = pread(fd, s.data(), s.size(), 0);
    s.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return s;
}

// The buffers handed over reach the file in their order, and the thread
// goes with the stop.
TEST(Writebehind, WritesInTurnAndEndsWithTheStop)
{
    FILE* tmp = std::tmpfile();
    ASSERT_NE(tmp, nullptr);
    int fd = fileno(tmp);
    writebehind w;
    const std::string a = "first,", b = "second";
    ASSERT_TRUE(wbhand(&w, fd, a.data(), a.size()));
    ASSERT_TRUE(wbhand(&w, fd, b.data(), b.size()));
    EXPECT_TRUE(wbwait(&w));
    EXPECT_EQ(contents(fd), "first,second");
    EXPECT_TRUE(wbstop(&w));
    EXPECT_EQ(threadsbecome(1), 1);
    std::fclose(tmp);
}

// A write that fails (to a pipe no one reads) is met by the next wait and
// by every one after it, the stop's included; the next file starts anew.
TEST(Writebehind, AFailedWriteReachesEveryWaitAfterIt)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    close(p[0]);
    writebehind w;
    const std::string a = "lost";
    ASSERT_TRUE(wbhand(&w, p[1], a.data(), a.size()));
    errno = 0;
    EXPECT_FALSE(wbwait(&w));
    EXPECT_EQ(errno, EPIPE);
    EXPECT_FALSE(wbhand(&w, p[1], a.data(), a.size()));
    errno = 0;
    EXPECT_FALSE(wbstop(&w));
    EXPECT_EQ(errno, EPIPE);
    EXPECT_EQ(threadsbecome(1), 1);
    close(p[1]);
    FILE* tmp = std::tmpfile();
    ASSERT_NE(tmp, nullptr);
    ASSERT_TRUE(wbhand(&w, fileno(tmp), a.data(), a.size()));
    EXPECT_TRUE(wbstop(&w));
    EXPECT_EQ(contents(fileno(tmp)), "lost");
    std::fclose(tmp);
}

// Thousands of buffers through a pipe whose reader now and then lags, and
// handed over now and then late: each side in turn finds the other at
// work, spinning or asleep, and every byte arrives in order, with no wake
// lost (a lost one would hang the test).
TEST(Writebehind, EveryBufferArrivesWhicheverSideWaits)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    std::string got;
    std::thread reader([&] {
        char buf[256];
        for (int k = 0;; ++k) {
            if (k % 97 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            ssize_t n = read(p[0], buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, static_cast<std::size_t>(n));
        }
    });
    writebehind w;
    std::vector<std::string> bufs(2);
    std::string want;
    for (int k = 0; k < 5000; ++k) {
        if (k % 89 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        // Each buffer is the thread's until the next hand-over returns.
        std::string& b = bufs[static_cast<std::size_t>(k % 2)];
        ASSERT_TRUE(wbwait(&w));
        b = std::to_string(k) + ",";
        want += b;
        ASSERT_TRUE(wbhand(&w, p[1], b.data(), b.size()));
    }
    EXPECT_TRUE(wbstop(&w));
    close(p[1]);
    reader.join();
    close(p[0]);
    EXPECT_TRUE(got == want);
    EXPECT_EQ(threadsbecome(1), 1);
}

}  // namespace
