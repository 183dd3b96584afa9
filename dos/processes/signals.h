// The signals that end a process, in one place. One handler serves every
// signal whose default action ends a process: it runs the cleanups others
// have registered (give the terminal back, drop scratch files, remove a
// private directory; their table is below every layer, cleanups.h), then
// ends the process by that same signal, so that its parent sees the true
// cause. SIGPIPE and SIGXFSZ are ignored instead:
// the write fails and the program reports it.
//
// Nothing here fails.
#pragma once

#include <sys/types.h>

#include "dos/shared/cleanups.h"

// Installs the handler for every ending signal and ignores SIGPIPE and
// SIGXFSZ. Every other signal waits while the handler runs. Again: nothing.
void catchends();

// A hang-up ends the process with status 0 after the cleanups, as the end
// of input does, rather than by the signal.
void hangupexits(bool exits);

// While pid is set, an ending signal sent from outside (not a fault of the
// program's own, such as SIGSEGV) is passed on to pid, SIGTERM as termas,
// and noted rather than acted on: the program waits for pid and then ends
// as it decides (endbysignal with the noted signal). SIGINT and SIGQUIT,
// which the terminal sends to the whole group, pid's included, are ignored
// meanwhile; SIGPIPE and SIGXFSZ, which the program's own writes can't
// cause while it only waits, are passed on too. With cleanfirst the cleanups run at once, before the signal
// is passed on. 0 ends the relaying and gives them back.
void relayto(pid_t pid, int termas = 15, bool cleanfirst = false);

// The first signal noted while relaying, or 0.
int notedsignal();

// Runs the cleanups and ends the process by sig (status 0 for a hang-up
// under hangupexits). Async-signal-safe.
[[noreturn]] void endbysignal(int sig);

// Blocks (or lets through again) every ending signal: across a fork, so
// that a signal is either acted on before the child's pid is known or
// passed on to it.
void holdends(bool hold);

// In a child that is to run another program: every ending signal, SIGPIPE
// and SIGXFSZ included, back to its default action and let through.
void defaultends();

// SIGPIPE and SIGXFSZ ignored (the state catchends sets) or back to their
// default action: an ignored signal stays ignored across exec, so they go
// back whenever another program is to have the process, after this one's
// last write (its standard-error lines included: under a file size limit
// such a write fails rather than ends the program).
void ignorewrites(bool ignore);
