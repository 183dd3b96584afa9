#include "installer/instdir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string_view>

#include "dos/files/binfile.h"
#include "dos/files/dosname.h"
#include "dos/files/newfile.h"
#include "dos/files/openhost.h"
#include "dos/files/pathwalk.h"
#include "dos/processes/failnote.h"
#include "installer/cpyfile.h"
#include "installer/instmain.h"

namespace {

bool isdir(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string mktarget(const std::string& dir)
{
    if (dir.empty()) {
        failnote("cannot create directory", "''", ENOENT);
        return {};
    }
    std::string full = fullpath(dir);
    // The files go in by their names: the way to the directory must be one
    // no other user can make lead elsewhere, before a directory is made on
    // it, and again at each one found there meanwhile. The directories made
    // here are the user's own, with the modes the umask gives.
    auto refused = [&](const std::string& upto) {
        std::string why = unsafedir(upto);
        if (!why.empty())
            failnote("cannot install into " + full, {}, why);
        return !why.empty();
    };
    if (refused(full))
        return {};
    // Each missing directory on the way down, in turn; one that is there
    // (a link to one included) is gone through.
    std::size_t at = 0;
    while (at != std::string::npos) {
        at = full.find('/', at + 1);
        std::string part = full.substr(0, at);
        if (makedir(part, 0777))
            continue;
        int err = errno;
        if (isdir(part)) {
            if (err == EEXIST && refused(part))
                return {};
            continue;
        }
        if (err == EEXIST)
            err = ENOTDIR;
        failnote("cannot create directory", part, err);
        return {};
    }
    return full;
}

bool instdir(const std::string& pkg, const std::string& target)
{
    bool all = true;
    for (const char* name : filenms) {
        std::string found = findentry(pkg, name);
        std::string srce = pkg + "/" + (found.empty() ? std::string(name) : found);
        int in = found.empty() ? (errno = ENOENT, -1) : openhost(srce, O_RDONLY, true);
        if (in < 0) {
            failnote("Can't open source file", srce, errno);
            all = false;
            continue;
        }
        std::string dest = target + "/" + name;
        // The target may be the package itself: its files already are
        // what a copy would make them.
        struct stat a, b;
        if (::fstat(in, &a) == 0 && ::lstat(dest.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
            ::close(in);
            continue;
        }
        // A new file takes the name only when complete: a link there is
        // replaced, never written through, and a running program keeps its
        // own file. A read-only file, a directory, a device or a FIFO at
        // the name is refused.
        newfile out;
        if (holdnew(dest, &out) != 0) {
            failnote("Can't open destination file", dest, errno);
            all = false;
        } else if (copyinto(in, &out, umaskbits(), 0) != 0) {
            failnote("Error in copying file", dest, errno);
            all = false;
        }
        ::close(in);
    }
    return all;
}
