// The installers' command lines: the usage and the table of options of
// voxtal-install and of the package's INSTALL.EXE, which the programs read
// their arguments by and voxtal-install's shell completion is made from.
#pragma once

#include "dos/processes/progargs.h"

inline constexpr char voxinstusage[] =
    "Usage: voxtal-install\n"
    "  or:  voxtal-install --target DIR\n"
    "  or:  voxtal-install --help | --version\n"
    "Runs the VOXTAL installer on a private copy of the package installed with\n"
    "this program (package, beside it in lib/voxtal), so that a user who may not\n"
    "write that package can install it. The copy is removed when the installer\n"
    "ends.\n"
    "With --target, copies the package's nine files into DIR (made with its\n"
    "parents) without a screen, prints where they went and ends with status 0,\n"
    "or 1 with the reasons on standard error.\n"
    "\n"
    "      --target DIR  install into DIR without the screens\n"
    "  -h, --help        show this help and end\n"
    "      --version     show the name and version and end\n"
    "\n"
    "See voxtal-install(1).\n";

inline constexpr progopt voxinstopts[] = {{0, "target", true, "/"}};
inline constexpr progdef voxinstprog{"voxtal-install", voxinstusage, voxinstopts};

inline constexpr char installusage[] =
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
inline constexpr progdef installprog{"voxtal-install", installusage, {}};
