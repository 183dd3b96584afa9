// The package installed into a host directory without a screen, for
// scripts: the copy list from the package directory into the target, each
// file by the installer's own copy (cpyfile.h), so with its guarantees.
//
// A problem is kept as one line for standard error (failnote.h), never
// shown: the copy goes on with the next file, and the result says whether
// every file is in place.
#pragma once

#include <string>

// The target directory dir made, with every missing parent, as the
// installer makes its own (mode 0777 less the umask). Refused when it is
// reached through another user's link or a directory another user may
// change (unsafedir, pathwalk.h). Its full path, or an empty string with
// the line kept.
std::string mktarget(const std::string& dir);

// Copies each file of the copy list from the directory pkg (found there
// regardless of case) into the directory target under its list name. True
// when all of them are in place.
bool instdir(const std::string& pkg, const std::string& target);
