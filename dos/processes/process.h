// Program end.
//
// Nothing here fails; each call ends the program.
#pragma once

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
