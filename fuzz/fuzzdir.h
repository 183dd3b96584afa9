// A scratch directory made current once per fuzz process, emptied between
// inputs, so that targets that work on files see only their own.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

inline const std::string& fuzzdir()
{
    static const std::string dir = [] {
        char tmpl[] = "/tmp/vxfuzzXXXXXX";
        std::string d = mkdtemp(tmpl) ? tmpl : "/tmp";
        if (chdir(d.c_str()) != 0)
            std::abort();
        return d;
    }();
    return dir;
}

inline void fuzzclean()
{
    for (const auto& e : std::filesystem::directory_iterator(fuzzdir()))
        std::filesystem::remove_all(e.path());
}
