#include "dos/processes/signals.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

namespace {

// A cleanup whose last call fails, as an unlink of a file already gone does.
void failingcleanup() { errno = EBADF; }

// A process to relay to that waits until a signal ends it; or, with gone,
// one already ended and reaped, so that passing a signal on fails.
pid_t relaytarget(bool gone)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (!gone)
            pause();
        _exit(0);
    }
    if (gone)
        waitpid(pid, nullptr, 0);
    return pid;
}

// A signal passed on to the child comes between any two steps of the wait
// around it: the errno the program looks at after its own failed call is
// still that call's.
TEST(Signals, APassedOnSignalLeavesErrnoAsItFoundIt)
{
    const struct {
        const char* name;
        bool gone, cleanfirst;
    } cases[] = {
        {"the child already gone", true, false},
        {"a cleanup that fails first", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pid_t target = relaytarget(c.gone);
        ASSERT_GT(target, 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            catchends();
            addcleanup(failingcleanup);
            relayto(target, SIGTERM, c.cleanfirst);
            errno = EDOM;
            raise(SIGUSR1);
            // 1: errno changed; 2: the signal was not passed on.
            _exit(errno != EDOM ? 1 : notedsignal() != SIGUSR1 ? 2 : 0);
        }
        int st = 0;
        waitpid(pid, &st, 0);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "wait status " << st;
        if (!c.gone) {
            // It had the signal passed on to it; otherwise it goes now.
            kill(target, SIGKILL);
            int tst = 0;
            waitpid(target, &tst, 0);
            EXPECT_TRUE(WIFSIGNALED(tst) && WTERMSIG(tst) == SIGUSR1) << tst;
        }
    }
}

}  // namespace
