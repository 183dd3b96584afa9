/*
 * Tries the bases in order, making each directory before testing it for noexec. The first noexec
 * one is held as a fallback and removed once a runnable one turns up.
 */
#include "dos/privdir.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

namespace {

std::string tryin(const char* base, std::string_view stem)
{
    if (!base || base[0] != '/')
        return {};
    std::string tmpl = base;
    // "/var/tmp//" becomes "/var/tmp"; the size test keeps a lone "/" from being emptied.
    while (tmpl.size() > 1 && tmpl.back() == '/')
        tmpl.pop_back();
    if (tmpl != "/")
        tmpl += '/';
    tmpl += stem;
    tmpl += ".XXXXXX";
    // PATH_MAX counts the terminating null, so an equal length is already too long.
    if (tmpl.size() >= PATH_MAX)
        return {};
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        return {};
    // mkdtemp's 0700 passes through the umask, which may take the owner's
    // own search bit.
    if (chmod(buf.data(), 0700) != 0) {
        rmdir(buf.data());
        return {};
    }
    return buf.data();
}

bool noexec(const std::string& dir)
{
    struct statvfs v {};
    // When statvfs fails the directory counts as runnable.
    return statvfs(dir.c_str(), &v) == 0 && (v.f_flag & ST_NOEXEC) != 0;
}

}  // namespace

std::string mkprivdir(std::string_view stem, bool runnable)
{
    // A null entry, from an unset variable or runnable being false, is skipped by tryin.
    const char* bases[] = {std::getenv("TMPDIR"), "/tmp", runnable ? std::getenv("XDG_RUNTIME_DIR") : nullptr};
    std::string first;
    for (const char* base : bases) {
        std::string d = tryin(base, stem);
        if (d.empty())
            continue;
        if (!runnable || !noexec(d)) {
            if (!first.empty())
                rmdir(first.c_str());
            return d;
        }
        if (first.empty())
            first = d;
        else
            rmdir(d.c_str());
    }
    return first;
}
