// Starts a program and writes its own peak resident size in kilobytes to a
// file: peakrss OUT PROGRAM [ARGS...]. Ends with the program's status.
//
// A started program's peak, as wait4 reports it, includes the pages of the
// process it was started from (they are its own until the exec), so the
// benchmark does not start the program itself: this small process, linked
// on its own with nothing more than it needs, forks and execs it, and its
// few pages are all the figure holds besides the program's.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("usage: peakrss OUT PROGRAM [ARGS...]\n", stderr);
        return 2;
    }
    pid_t pid = fork();
    if (pid < 0)
        return 1;
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    while (wait4(pid, &status, 0, &ru) < 0)
        if (errno != EINTR)
            return 1;
    FILE* out = std::fopen(argv[1], "w");
    if (!out || std::fprintf(out, "%ld\n", ru.ru_maxrss) < 0 || std::fclose(out) != 0)
        return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
