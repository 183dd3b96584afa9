// Whole files for the tests and the fuzz targets: their bytes read and
// written, their modification times. The standard library and POSIX only,
// so that a fuzz target can use it as well as a test.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>

namespace testkit {

// Every byte of the file, empty when it can't be read. Read in blocks, not
// by its size: a /proc file has none.
inline std::string readfile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::string s;
    std::array<char, 65536> buf;
    while (in.read(buf.data(), buf.size()), in.gcount() > 0)
        s.append(buf.data(), static_cast<std::size_t>(in.gcount()));
    return s;
}

// Makes the file hold bytes, and only them.
inline void writefile(const std::filesystem::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

inline timespec mtimeof(const std::filesystem::path& p)
{
    struct stat st {};
    stat(p.c_str(), &st);
    return st.st_mtim;
}

inline void setmtime(const std::filesystem::path& p, time_t sec, long nsec)
{
    timespec ts[2] = {{0, UTIME_OMIT}, {sec, nsec}};
    utimensat(AT_FDCWD, p.c_str(), ts, 0);
}

inline bool sametime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace testkit
