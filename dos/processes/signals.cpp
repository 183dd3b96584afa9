/*
 * Routes the ending signals through one handler, onend, which either ends the process by way of
 * endbysignal or, while relaypid is set, notes the signal and passes it on. The handler and the
 * ordinary code share only the sig_atomic_t variables below, so the order in which relayto writes
 * them matters. eachend is the one list of signals that installing, blocking and resetting all
 * walk.
 */
#include "dos/processes/signals.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include "dos/processes/process.h"

namespace {

// The faults of the program's own: they are never passed on, the process
// ends at once.
constexpr int faults[] = {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};

// Every other signal whose default action ends a process, SIGPIPE and
// SIGXFSZ (ignored) and the real-time ones aside.
constexpr int others[] = {
    SIGHUP,    SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO, SIGPWR,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

bool installed = false;
volatile sig_atomic_t hupexits = 0;
volatile sig_atomic_t relaypid = 0;
volatile sig_atomic_t relayterm = SIGTERM;
volatile sig_atomic_t relayclean = 0;
volatile sig_atomic_t noted = 0;

bool isfault(int sig)
{
    for (int f : faults)
        if (f == sig)
            return true;
    return false;
}

template <typename F>
void eachend(F f)
{
    for (int s : faults)
        f(s);
    for (int s : others)
        f(s);
    // SIGRTMIN and SIGRTMAX may be run-time values, as in glibc, so these can't stand in the
    // constant tables above.
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
        f(s);
}

void onend(int sig)
{
    int e = errno;
    pid_t to = static_cast<pid_t>(relaypid);
    if (to > 0 && !isfault(sig)) {
        // Only the first signal is kept; later ones are still passed on.
        if (noted == 0)
            noted = sig;
        if (relayclean)
            runcleanups();
        kill(to, sig == SIGTERM ? static_cast<int>(relayterm) : sig);
        errno = e;
        return;
    }
    endbysignal(sig);
}

void sethandler(int sig, void (*h)(int))
{
    struct sigaction sa {};
    sa.sa_handler = h;
    sigfillset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

}  // namespace

void catchends()
{
    if (installed)
        return;
    installed = true;
    eachend([](int s) { sethandler(s, onend); });
    ignorewrites(true);
}

void hangupexits(bool exits) { hupexits = exits ? 1 : 0; }

void relayto(pid_t pid, int termas, bool cleanfirst)
{
    // Set before relaypid, so that a handler that sees the new pid also sees the settings that go
    // with it.
    relayterm = termas;
    relayclean = cleanfirst ? 1 : 0;
    if (pid > 0) {
        noted = 0;
        relaypid = pid;
        sethandler(SIGINT, SIG_IGN);
        sethandler(SIGQUIT, SIG_IGN);
        // This program writes nothing meanwhile: these come from outside.
        sethandler(SIGPIPE, onend);
        sethandler(SIGXFSZ, onend);
        return;
    }
    // Cleared before the handlers come back: a SIGINT arriving in between must not go to the old
    // pid.
    relaypid = 0;
    if (installed) {
        sethandler(SIGINT, onend);
        sethandler(SIGQUIT, onend);
        ignorewrites(true);
    }
}

int notedsignal() { return noted; }

void endbysignal(int sig)
{
    runcleanups();
    if (sig == SIGHUP && hupexits)
        _exit(0);
    raisedefault(sig);
    // Reached only if raisedefault returns; SIGTERM, 15, then gives status 143.
    _exit(128 + sig);
}

void holdends(bool hold)
{
    sigset_t s;
    sigemptyset(&s);
    eachend([&s](int sig) { sigaddset(&s, sig); });
    sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &s, nullptr);
}

void defaultends()
{
    eachend([](int s) { signal(s, SIG_DFL); });
    ignorewrites(false);
    // Unblocked last, so a signal already waiting meets the default action and not onend.
    holdends(false);
}

void ignorewrites(bool ignore)
{
    signal(SIGPIPE, ignore ? SIG_IGN : SIG_DFL);
    signal(SIGXFSZ, ignore ? SIG_IGN : SIG_DFL);
}
