// DOS names on a case-sensitive file system. A DOS name uses backslashes
// between directories and matches existing files regardless of case.
//
// Failures are results, never shown and never the program's end: an empty
// string.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

// The entry of directory dir whose name equals name regardless of case
// (ASCII letters only), or an empty string when there is none. An exact
// match wins; among several others the first in byte order.
std::string findentry(const std::string& dir, std::string_view name);

// Every entry of dir that matches name, from one reading of the directory:
// the one findentry picks, and the others (at most eight of them).
struct dosmatches {
    std::string first;
    std::array<std::string, 8> others;
    std::size_t nothers = 0;
};
dosmatches findmatches(const std::string& dir, std::string_view name);

// The components of a DOS path one at a time, backslashes (or slashes)
// between them; empty ones (doubled or trailing separators) are skipped.
// *pos starts at 0 and moves past each component; false when none is left.
bool nextcomp(std::string_view path, std::size_t* pos, std::string_view* comp);

// Upper-case fold of the letters a to z only, as DOS does.
char dosupc(char c);
std::string dosupper(std::string_view s);
bool dosequal(std::string_view a, std::string_view b);
