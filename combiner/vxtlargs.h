// vxtladd's command line: its usage and its table of options, which the
// program reads its arguments by and its shell completion is made from.
#pragma once

#include "dos/processes/progargs.h"

// Gives the command line one description that several users share: the help text, the option table
// and the record joining them. progargs parses by vxtladdprog, main tells the options apart by
// their address in the table, and complgen turns the same table into shell words.
inline constexpr char vxtladdusage[] =
    "Usage: vxtladd\n"
    "  or:  vxtladd [-v] [-o DIR] -p PROFILE DATA1 DATA2 [DATA3 ...]\n"
    "  or:  vxtladd --check [-v] -p PROFILE DATA...\n"
    "  or:  vxtladd --help | --version\n"
    "Combines tally data files (.DTA) made with one profile (.PRO) into\n"
    "combined.pro and combined.dta. Without arguments the names are asked for\n"
    "on the screen, two data files in the current directory; Esc ends the\n"
    "program. A failure shown on the screen is also written to standard error\n"
    "at the end.\n"
    "With a profile and data files, combines them without the screens, as\n"
    "combining them two at a time from the left would, in one pass: status 0,\n"
    "or 1 with one line per problem on standard error, the old pair kept.\n"
    "\n"
    "  -p, --profile=PROFILE   the profile the data files were made with\n"
    "  -o, --output-dir=DIR    write combined.pro and combined.dta into DIR\n"
    "                          (default: the current directory)\n"
    "      --check             report every problem of each data file, write\n"
    "                          nothing\n"
    "  -v, --verbose           say what was combined (or checked)\n"
    "  -h, --help              show this help and end\n"
    "      --version           show the name and version and end\n"
    "\n"
    "See vxtladd(1).\n";

// Order matters: main compares addresses with entries 0, 1 and 2 and takes any other entry as
// verbose, so a new option needs its own branch there. A short name of 0 leaves only the long
// form. From the first entry complgen makes '-p=.PRO' and '--profile=.PRO'.
inline constexpr progopt vxtladdopts[] = {
    {'p', "profile", true, ".PRO"},
    {'o', "output-dir", true, "/"},
    {0, "check", false},
    {'v', "verbose", false},
};

// Because operands are taken, complgen writes '.DTA' for them rather than a dash.
inline constexpr progdef vxtladdprog{"vxtladd", vxtladdusage, vxtladdopts, true, ".DTA"};
