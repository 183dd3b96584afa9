// The steps by which the file layer puts files in place, recorded through
// its seam (setplacewatch, fileseams.h), and the check that each file put
// in place is durable: its rename preceded by an fsync of that very file
// and followed at once by an fsync of the directory it went into.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "dos/files/fileseams.h"

namespace testkit {

struct placestep {
    char step = 0;  // 's' a file synced, 'r' renamed, 'd' a directory synced
    dev_t dev = 0;  // the file or directory synced, the file renamed
    ino_t ino = 0;
    dev_t dirdev = 0;  // for 'r': the directory it went into
    ino_t dirino = 0;
    std::string to;  // for 'r': its new name
};

inline std::vector<placestep>& placelog()
{
    static std::vector<placestep> log;
    return log;
}

inline void recordplace(char step, int fd, const char* from, const char* to)
{
    placestep p;
    p.step = step;
    struct stat st {};
    if (step != 'r') {
        ::fstat(fd, &st);
    } else {
        ::fstatat(fd, from, &st, AT_SYMLINK_NOFOLLOW);
        std::string t(to);
        std::size_t cut = t.find_last_of('/');
        struct stat dir {};
        if (fd != AT_FDCWD)
            ::fstat(fd, &dir);
        else
            ::stat(cut == std::string::npos ? "." : cut == 0 ? "/" : t.substr(0, cut).c_str(), &dir);
        p.dirdev = dir.st_dev;
        p.dirino = dir.st_ino;
        p.to = t;
    }
    p.dev = st.st_dev;
    p.ino = st.st_ino;
    placelog().push_back(p);
}

// Records from its making to its end.
struct watchplaces {
    watchplaces()
    {
        placelog().clear();
        setplacewatch(recordplace);
    }
    ~watchplaces() { setplacewatch(nullptr); }
    watchplaces(const watchplaces&) = delete;
    watchplaces& operator=(const watchplaces&) = delete;
};

// Empty when every rename recorded is durable, else what one lacks.
inline std::string undurable(const std::vector<placestep>& log)
{
    for (std::size_t i = 0; i < log.size(); ++i) {
        const placestep& r = log[i];
        if (r.step != 'r')
            continue;
        bool synced = false;
        for (std::size_t j = 0; j < i; ++j)
            synced |= log[j].step == 's' && log[j].dev == r.dev && log[j].ino == r.ino;
        if (!synced)
            return "the file renamed to " + r.to + " was not synced before";
        if (i + 1 == log.size() || log[i + 1].step != 'd' || log[i + 1].dev != r.dirdev || log[i + 1].ino != r.dirino)
            return "the directory of " + r.to + " was not synced right after its rename";
    }
    return {};
}

// Whether a rename put a file at a name ending in name.
inline bool renamedto(const std::vector<placestep>& log, const std::string& name)
{
    for (const placestep& p : log)
        if (p.step == 'r' && p.to.size() >= name.size() &&
            p.to.compare(p.to.size() - name.size(), name.size(), name) == 0)
            return true;
    return false;
}

// Whether the directory at path was synced.
inline bool dirsynced(const std::vector<placestep>& log, const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    for (const placestep& p : log)
        if (p.step == 'd' && p.dev == st.st_dev && p.ino == st.st_ino)
            return true;
    return false;
}

}  // namespace testkit
