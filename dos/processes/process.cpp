/*
 * Both ending calls run one chain: beforeblock, the kept lines, the directories' turns, then the
 * hook if one is set, and exit should it return.
 */
#include "dos/processes/process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>

#include "dos/files/pairput.h"
#include "dos/processes/failnote.h"
#include "dos/processes/processseams.h"
#include "dos/shared/blockhook.h"

namespace {
endhook onend = nullptr;
}

void setendhook(endhook h) { onend = h; }

void opennulls()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // open gives the lowest free descriptor, so going up from 0 it normally lands on fd
        // itself.
        int n = ::open("/dev/null", O_RDWR | O_NOCTTY);
        if (n >= 0 && n != fd) {
            ::dup2(n, fd);
            ::close(n);
        }
    }
}

void endprog(int status)
{
    beforeblock(blockon::end);
    writenotes();
    // A directory's turn ends with the run, before what exit runs.
    endturns();
    if (onend)
        onend(status, false);
    std::exit(status);
}

void endinput()
{
    beforeblock(blockon::end);
    writenotes();
    endturns();
    if (onend)
        onend(0, true);
    std::exit(0);
}

void raisedefault(int sig)
{
    signal(sig, SIG_DFL);
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, sig);
    // Unblocked only after the default is set, so an instance already pending meets the default
    // action too.
    sigprocmask(SIG_UNBLOCK, &s, nullptr);
    raise(sig);
}
