// The cleanups the signal handler runs before the process ends (give the
// terminal back, drop scratch files, remove a private directory): one
// table below every layer, so that the files register theirs without
// knowing the signals above them.
//
// Nothing here fails but addcleanup, whose table is fixed: false.
#pragma once

// A cleanup: only async-signal-safe calls, safe to run more than once and
// while the program itself runs it.
using cleanup = void (*)();

// Registers f (once, however often it is given); runcleanups runs them in
// the order they were registered.
bool addcleanup(cleanup f);
void dropcleanup(cleanup f);

// Async-signal-safe: the signal handler runs it.
void runcleanups();
