// A scratch directory made current once per fuzz process, emptied between
// inputs, so that targets that work on files see only their own; removed
// when the process ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "testkit/files.h"

inline const std::string& fuzzdir()
{
    static const std::string dir = [] {
        std::string d = testkit::maketempdir("vxfuzz").string();
        // Never a shared directory instead: every input empties it.
        if (d.empty() || chdir(d.c_str()) != 0)
            std::abort();
        return d;
    }();
    static const bool removed = [] {
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(fuzzdir(), ec);
        });
        return true;
    }();
    (void)removed;
    return dir;
}

inline void fuzzclean()
{
    for (const auto& e : std::filesystem::directory_iterator(fuzzdir()))
        std::filesystem::remove_all(e.path());
}
