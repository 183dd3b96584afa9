/*
 * Takes the processor count from the affinity mask and the machine's load from /proc/stat.
 */
#include "dos/shared/cpus.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

int processors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return CPU_COUNT(&set);
}

int idleprocessors()
{
    // Where /proc/stat cannot be read, running stays 1 and all the processors count as idle.
    int cpus = processors(), running = 1;
    int fd = ::open("/proc/stat", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        std::string text;
        char buf[4096];
        ssize_t r;
        while ((r = ::read(fd, buf, sizeof buf)) > 0)
            text.append(buf, static_cast<std::size_t>(r));
        ::close(fd);
        // "procs_running N": this thread among them.
        if (std::size_t at = text.find("\nprocs_running "); at != std::string::npos)
            running = std::max(1, std::atoi(text.c_str() + at + 15));
    }
    // With 8 processors and 3 running threads this gives 6; with 2 and 5 it would be -2, raised to
    // 1.
    return std::max(1, cpus - (running - 1));
}
