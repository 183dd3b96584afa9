// Test seams of the process layer: what a test puts in place of the
// program's end and of the programs it starts, so that a whole flow runs
// inside the test's own process and the test sees how it ended. The
// programs never include this header.
//
// Nothing here fails; the stand-ins end a flow by throwing programend.
#pragma once

#include <string>

// The program's end (endprog, endinput), once the terminal is given back.
// It must not return; one that does is followed by the exit.
using endhook = void (*)(int status, bool inputended);
void setendhook(endhook h);  // nullptr: exit

// Starts the program file open at fd (its name in the current directory
// given too) in place of this one, as fexecve(3) does: returns only on
// failure, with -1.
using exechook = int (*)(int fd, const char* name, char* const argv[]);
void setexechook(exechook h);  // nullptr: fexecve

// Leaves the user in the directory cwd with the shell program. Called by
// endinshell in place of starting the shell, terminal or not; the program
// ends when it returns.
using shellhook = void (*)(const std::string& program, const std::string& cwd);
void setshellhook(shellhook h);  // nullptr: the shell on the terminal

// The stand-ins the tests use. runinprocess puts in all three: endprog
// and endinput throw programend; a start of a program file that may be run
// is recorded and throws programend with status 0, as if the other program
// had taken over, one that may not fails; the shell is recorded. What was
// recorded stays until cleared.
struct programend {
    int status;
    bool inputended;  // ended because the keys ran out, not by the program
};
void runinprocess();

// The program file (its name in the current directory) the last start
// would have run; empty when there was none since clearstarted.
std::string startedprog();
void clearstarted();

// The last shell the program would have left the user in, or nullptr.
struct shellstart {
    std::string program;
    std::string cwd;
};
const shellstart* lastshell();
void clearlastshell();
