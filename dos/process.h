// Program end and program start.
//
// Nothing here fails; each call ends the program.
#pragma once

// Thrown by endprog when the console runs in memory, so a test can run a
// whole flow and inspect what it left.
struct programend {
    int status;
    bool inputended;  // ended because the keys ran out, not by the program
};

// Ends the program: what has been drawn reaches the terminal, the terminal
// is given back, then exit with the status.
[[noreturn]] void endprog(int status);

// Input has ended (end of file, hang-up): end at once with status 0.
[[noreturn]] void endinput();
