#include "dos/progargs.h"
#include "dos/terminal.h"
#include "installer/instmain.h"

namespace {

constexpr char usage[] =
    "Usage: INSTALL.EXE [--help | --version]\n"
    "Copies the nine VOXTAL files from the current directory to a drive and\n"
    "directory chosen on the screen, then starts a shell there. Esc ends it\n"
    "before anything is copied. Other arguments are ignored. To install from\n"
    "a package you may not write, use voxtal-install. See voxtal-install(1).\n";

}  // namespace

int main(int argc, char** argv)
{
    progargs(argc, argv, "INSTALL", usage);
    coninit();
    instmain();
}
