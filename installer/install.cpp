/*
 * Checks the command line, then hands control to the full-screen installer, which takes no
 * operands.
 */
#include "dos/processes/process.h"
#include "dos/processes/progargs.h"
#include "dos/terminal/terminal.h"
#include "installer/instargs.h"
#include "installer/instmain.h"

#include <string>

int main(int argc, char** argv)
{
    opennulls();
    cmdline line = progargs(argc, argv, installprog);
    if (std::string extra = extraoperand(line, 0); !extra.empty())
        usageerror(installprog, extra);
    // Comes after the argument checks, so a usage error is reported before the console is set up.
    coninit();
    instmain();
}
