// Leaving the user in a directory. A Linux process can't change its parent
// shell's directory, so a program that should leave the user somewhere
// ends by starting the user's shell there and waiting for it.
//
// Nothing here fails; endinshell ends the program, the shell started or not.
#pragma once

#include <span>
#include <string_view>

#include "dos/processes/cmddir.h"

// Ends the program with status 0. With the terminal back end: the terminal
// is given back, the note (a line for the user, if any) and the messages
// kept (failnote.h) go to standard error, and $SHELL (else /bin/sh) runs as
// an interactive child in the working directory, with cmds (cmddir.h) on
// its PATH; the program ends when it does. Without a terminal it ends at
// once, without the note.
[[noreturn]] void endinshell(std::string_view note = {}, std::span<const shellcmd> cmds = {});
