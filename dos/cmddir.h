// The commands of the shell the installer leaves the user in. Its last
// screen says "Then type <voxtal> and ENTER", and a Linux shell looks a
// command up in PATH, not in the current directory. So that shell's PATH
// begins with a private directory holding voxtal, vxtladd, rizadi and
// davevezi, also in upper case, each a two-line script that starts the
// program of that name in the target directory. The target directory gets
// nothing: it holds the package files only.
//
// Failures are results, never shown and never the program's end: an empty
// string.
#pragma once

#include <string>

// Makes the directory (see privdir.h; on a file system that lets the
// commands run) for the programs in target, an absolute directory. Its
// path, or an empty string when it could not be made; nothing is left
// behind then. One such directory at a time.
std::string mkcmddir(const std::string& target);

// Removes the directory mkcmddir made, with its commands. Only
// async-signal-safe calls, so a signal handler may run it, also while the
// program runs it; once the directory is gone it does nothing.
void rmcmddir();
