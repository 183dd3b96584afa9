#include "dos/processes/process.h"

#include <signal.h>

#include <cstdlib>

#include "dos/processes/failnote.h"
#include "dos/processes/processseams.h"
#include "dos/shared/blockhook.h"

namespace {
endhook onend = nullptr;
}

void setendhook(endhook h) { onend = h; }

void endprog(int status)
{
    beforeblock(blockon::end);
    writenotes();
    if (onend)
        onend(status, false);
    std::exit(status);
}

void endinput()
{
    beforeblock(blockon::end);
    writenotes();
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
    sigprocmask(SIG_UNBLOCK, &s, nullptr);
    raise(sig);
}
