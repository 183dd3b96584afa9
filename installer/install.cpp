#include "dos/process.h"
#include "dos/progargs.h"
#include "dos/terminal.h"
#include "installer/instmain.h"

#include <string>

namespace {

constexpr char usage[] =
    "Usage: INSTALL.EXE\n"
    "  or:  INSTALL.EXE --help | --version\n"
    "Copies the nine VOXTAL files from the current directory to a drive and\n"
    "directory chosen on the screen, then starts a shell there. Esc ends it\n"
    "before anything is copied. A failure shown on the screen is also written\n"
    "to standard error at the end. To install from a package you may not\n"
    "write, use voxtal-install.\n"
    "\n"
    "  -h, --help     show this help and end\n"
    "      --version  show the name and version and end\n"
    "\n"
    "See voxtal-install(1).\n";

// The installer voxtal-install runs: one program to the user, one name.
constexpr progdef prog{"voxtal-install", usage, {}};

}  // namespace

int main(int argc, char** argv)
{
    opennulls();
    cmdline line = progargs(argc, argv, prog);
    if (std::string extra = extraoperand(line, 0); !extra.empty())
        usageerror(prog, extra);
    coninit();
    instmain();
}
