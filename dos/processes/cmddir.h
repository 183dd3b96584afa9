// The commands of the shell the installer leaves the user in. Its last
// screen says "Then type <voxtal> and ENTER", and a Linux shell looks a
// command up in PATH, not in the current directory. So that shell's PATH
// begins with a private directory holding the commands the program names
// (the installer's: voxtal, vxtladd, rizadi and davevezi, also in upper
// case), each a two-line script that starts its program in the target
// directory. The target directory gets nothing: it holds the package files
// only.
//
// Failures are results, never shown and never the program's end: an empty
// string.
#pragma once

#include <span>
#include <string>

// A command of the shell and the file in the target directory it starts.
struct shellcmd {
    const char* name;
    const char* program;
};

// Makes the directory (see privdir.h; on a file system that lets the
// commands run) with cmds for the programs in target, an absolute
// directory. Its path, or an empty string when it could not be made;
// nothing is left behind then. One such directory at a time; cmds must
// outlive it.
std::string mkcmddir(const std::string& target, std::span<const shellcmd> cmds);

// Removes the directory mkcmddir made, with its commands. Only
// async-signal-safe calls, so a signal handler may run it, also while the
// program runs it; once the directory is gone it does nothing.
void rmcmddir();
