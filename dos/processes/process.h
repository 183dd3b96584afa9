// Program start and end.
//
// Nothing here fails; each call but opennulls ends the program.
#pragma once

// Each of descriptors 0-2 that is closed gets /dev/null. Called first thing
// by every main, before anything is opened: a file opened later would
// otherwise be "standard output" or "standard error" and take the
// program's messages, and the terminal's wake pipe "standard input". A
// closed input is thus the end of input.
void opennulls();

// Ends the program: what has been drawn reaches the terminal, the terminal
// is given back, then exit with the status.
[[noreturn]] void endprog(int status);

// Input has ended (end of file, hang-up): end at once with status 0.
[[noreturn]] void endinput();

// Gives sig its default action, lets it through and raises it: the process
// ends (or stops, for a stop signal) as that signal would have it. Only
// async-signal-safe calls, so a handler may use it; returns once a stopped
// process is continued.
void raisedefault(int sig);
