// A scratch directory made current once per fuzz process, emptied between
// inputs, so that targets that work on files see only their own; removed
// when the process ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

inline const std::string& fuzzdir()
{
    static const std::string dir = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vxfuzzXXXXXX").string();
        // Never a shared directory instead: every input empties it.
        if (!mkdtemp(tmpl.data()) || chdir(tmpl.c_str()) != 0)
            std::abort();
        return tmpl;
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
