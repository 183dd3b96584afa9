// The package as the installer's tests lay it out: the nine files, each
// with its own content, size and time.
#pragma once

#include <filesystem>
#include <string>

#include "installer/instmain.h"
#include "testkit/files.h"

inline void packagefiles(const std::filesystem::path& pkg)
{
    for (std::size_t k = 0; k < filenms.size(); ++k) {
        std::string data;
        for (std::size_t n = 0; n < 100 + 997 * k; ++n)
            data += static_cast<char>((n * 7 + k) & 0xFF);
        testkit::writefile(pkg / filenms[k], data);
        testkit::setmtime(pkg / filenms[k], 1'000'000'000 + static_cast<time_t>(k) * 86'400, 123'456'789);
    }
}
