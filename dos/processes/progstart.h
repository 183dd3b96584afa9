// Starting another program in place of this one.
//
// Failures are results, never shown and never the program's end: startprog
// returns only then, with errno set.
#pragma once

#include <string_view>

#include <string>

// Why the file of this DOS name in the current directory may not decide
// what runs here, in words; empty when it may, or when there is no such
// file. It may when it belongs to this user or root and no other user may
// write it: not writable by others, and by its group only when that group
// is the user's own private group (the user's primary group, of the user's
// name, with no other members), as umask 002 leaves files on Debian. A
// symbolic link at the name must be this user's or root's too.
std::string untrusted(std::string_view dosname);

// Starts the program file of this DOS name, looked for in the current
// directory only, in place of the running program: argument list just
// argv0, this program's environment. Only a file untrusted passes is
// started. The terminal is given back first and taken again when the start
// fails. Returns only when the program could not be started, with errno
// saying why (ENOENT when there is no such file, EPERM when untrusted
// refused it, with *why set to its words when why is given).
void startprog(std::string_view dosname, const char* argv0, std::string* why = nullptr);
