// The installer: drive and directory dialogs, confirmation, directory
// creation, the copy of the package files, the final screen and the exit.
//
// A failure is handled where it is met, never passed up; what the installer
// does not report (the directory made, the drive changed) is ignored.
#pragma once

#include <array>
#include <string_view>

#include "dos/processes/cmddir.h"

// The package files, copied in this order from the current directory.
extern const std::array<const char*, 9> filenms;

// The commands of the shell the installer ends in, for the programs it
// copied: "Then type <voxtal> and ENTER".
extern const std::array<shellcmd, 8> shellcmds;

// The whole installer. It never returns: every way out ends the program
// with status 0.
[[noreturn]] void instmain();
