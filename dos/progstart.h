// Starting another program in place of this one.
//
// Failures are results, never shown and never the program's end: startprog
// returns only then, with errno set.
#pragma once

#include <string_view>

// Starts the program file of this DOS name, looked for in the current
// directory only, in place of the running program: argument list just
// argv0, this program's environment. The terminal is given back first and
// taken again when the start fails. Returns only when the program could not
// be started, with errno saying why (ENOENT when there is no such file).
void startprog(std::string_view dosname, const char* argv0);
