// Starting another program in place of this one.
//
// Failures are results, never shown and never the program's end: startprog
// returns only then, with errno set.
#pragma once

#include <string_view>

#include <string>

// Why the file of this DOS name in the current directory may not decide
// what runs here, in words; empty when it may, or when there is no such
// file. It may when no other user may change it (otherschange,
// pathwalk.h), and every symbolic link on the way to it is this user's or
// root's in a directory no other user may change (walkpath).
std::string untrusted(std::string_view dosname);

// Starts the program file of this DOS name, looked for in the current
// directory only, in place of the running program: argument list just
// argv0, this program's environment. The file is opened once, judged as
// untrusted judges it on that descriptor, and that descriptor is started,
// so a file put at the name meanwhile never runs. The terminal is given back first and taken again when the start
// fails. Returns only when the program could not be started, with errno
// saying why (ENOENT when there is no such file, EPERM when untrusted
// refused it, with *why set to its words when why is given).
void startprog(std::string_view dosname, const char* argv0, std::string* why = nullptr);
