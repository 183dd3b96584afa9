// A scratch directory made current once per fuzz process, emptied between
// inputs, so that targets that work on files see only their own.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fuzzdetail {
// The template filled in by mkdtemp; a plain array, so that it still holds
// the name when the removal at exit runs after the string's destructor.
inline char made[] = "/tmp/vxfuzzXXXXXX";
}  // namespace fuzzdetail

inline const std::string& fuzzdir()
{
    static const std::string dir = [] {
        std::string d = mkdtemp(fuzzdetail::made) ? fuzzdetail::made : "/tmp";
        if (chdir(d.c_str()) != 0)
            std::abort();
        // Gone again at the end of the process, so runs leave nothing in /tmp.
        if (d != "/tmp")
            std::atexit([] {
                std::error_code ec;
                std::filesystem::remove_all(fuzzdetail::made, ec);
            });
        return d;
    }();
    return dir;
}

inline void fuzzclean()
{
    for (const auto& e : std::filesystem::directory_iterator(fuzzdir()))
        std::filesystem::remove_all(e.path());
}
