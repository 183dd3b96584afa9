/*
 * Answers a lone --help or --version on standard output and exits with status 0; with any other
 * argument, or another number of them, it returns without a trace.
 */
#include "dos/progargs.h"

#include <cstdio>
#include <cstdlib>

#include "voxtalversion.h"

namespace {

void print(std::string_view s) { std::fwrite(s.data(), 1, s.size(), stdout); }

}  // namespace

void progargs(int argc, const char* const* argv, std::string_view name, std::string_view usage)
{
    if (argc != 2)
        return;
    std::string_view arg = argv[1];
    if (arg == "--help") {
        print(usage);
    } else if (arg == "--version") {
        print(name);
        print(" (VOXTAL companion programs) " VOXTAL_VERSION "\n");
    } else {
        return;
    }
    std::fflush(stdout);
    std::exit(0);
}
