// Files for the tests and the fuzz targets: their bytes read and written
// whole, their modification times, private scratch directories. The
// standard library and POSIX only, so that a fuzz target can use it as
// well as a test.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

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

// The process's umask, left as it was.
inline mode_t currentumask()
{
    mode_t m = umask(0);
    umask(m);
    return m;
}

// Waits for a state another process makes: a file at name, for 20 s at
// the most; whether it came.
inline bool waitforfile(const std::filesystem::path& name)
{
    for (int k = 0; k < 20000; ++k) {
        if (::access(name.c_str(), F_OK) == 0)
            return true;
        ::usleep(1000);
    }
    return false;
}

// A private new directory (mode 0700) under base, named prefix.XXXXXX;
// empty when none could be made.
inline std::filesystem::path maketempdir(const std::string& prefix,
                                         const std::filesystem::path& base = std::filesystem::temp_directory_path())
{
    std::string tmpl = (base / (prefix + ".XXXXXX")).string();
    return mkdtemp(tmpl.data()) ? std::filesystem::path(tmpl) : std::filesystem::path();
}

// Removes dir and all it holds; a test may have taken away its own right
// to write it.
inline void removetree(const std::filesystem::path& dir)
{
    if (dir.empty())
        return;
    std::error_code ec;
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(dir, ec);
}

// A private new directory for as long as the object lives.
struct tempdir {
    std::filesystem::path path;  // empty when none could be made
    explicit tempdir(const std::string& prefix,
                     const std::filesystem::path& base = std::filesystem::temp_directory_path())
        : path(maketempdir(prefix, base))
    {
    }
    tempdir(const tempdir&) = delete;
    tempdir& operator=(const tempdir&) = delete;
    ~tempdir() { removetree(path); }
};

}  // namespace testkit
