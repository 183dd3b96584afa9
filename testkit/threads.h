// The threads of this test process, as the kernel lists them: a thread
// that was joined may still be listed for a moment, so a test waits for
// the count it expects.
#pragma once

#include <chrono>
#include <dirent.h>
#include <thread>

inline int threadsnow()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// The count once it is n, or as it is after 30 seconds.
inline int threadsbecome(int n)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int now = threadsnow();
    while (now != n && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        now = threadsnow();
    }
    return now;
}
