// The command interpreter of our own. It knows one command, the drive
// change "X:", which makes drive X current. Nothing is handed to a shell.
//
// Failures are results, never shown and never the program's end: -1.
#pragma once

#include <string_view>

// Runs one command line: 0 when it was done, -1 when the drive isn't there
// or the command is not one it knows.
int runcmd(std::string_view line);
