// VXTLADD, the data-file combiner.
#include "combiner/combmain.h"
#include "dos/progargs.h"
#include "dos/terminal.h"

#include <string>

namespace {

constexpr char usage[] =
    "Usage: vxtladd\n"
    "  or:  vxtladd --help | --version\n"
    "Combines two tally data files (.DTA) made with one profile (.PRO) into\n"
    "combined.pro and combined.dta, all in the current directory. The names\n"
    "are asked for on the screen; Esc ends the program. A failure shown on\n"
    "the screen is also written to standard error at the end.\n"
    "\n"
    "  -h, --help     show this help and end\n"
    "      --version  show the name and version and end\n"
    "\n"
    "See vxtladd(1).\n";

constexpr progdef prog{"vxtladd", usage, {}};

}  // namespace

int main(int argc, char** argv)
{
    cmdline line = progargs(argc, argv, prog);
    if (std::string extra = extraoperand(line, 0); !extra.empty())
        usageerror(prog, extra);
    coninit();
    vxtladd();
}
