// The two arguments a Linux user tries first. The programs read no other
// command line: anything else is left alone, so a caller that passes
// arguments (or none) sees no change.
//
// Nothing here fails.
#pragma once

#include <string_view>

// When --help or --version is the only argument: prints the usage, or the
// name and version, to standard output and ends with status 0. Called
// before the console starts, so the terminal is never touched then.
void progargs(int argc, const char* const* argv, std::string_view name, std::string_view usage);
