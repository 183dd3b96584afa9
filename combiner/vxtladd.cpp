// VXTLADD, the data-file combiner.
#include "combiner/combmain.h"
#include "dos/progargs.h"
#include "dos/terminal.h"

namespace {

constexpr char usage[] =
    "Usage: vxtladd [--help | --version]\n"
    "Combines two tally data files (.DTA) made with one profile (.PRO) into\n"
    "combined.pro and combined.dta, all in the current directory. The names\n"
    "are asked for on the screen; Esc ends the program. Other arguments are\n"
    "ignored. See vxtladd(1).\n";

}  // namespace

int main(int argc, char** argv)
{
    progargs(argc, argv, "vxtladd", usage);
    coninit();
    vxtladd();
}
