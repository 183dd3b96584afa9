#include "dos/processes/progstart.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dos/files/dosname.h"
#include "dos/processes/failnote.h"
#include "dos/processes/processseams.h"
#include "dos/processes/signals.h"
#include "dos/shared/blockhook.h"

extern char** environ;

namespace {
exechook exec = ::execv;
}

void setexechook(exechook h) { exec = h ? h : ::execv; }

namespace {

bool ownedhere(uid_t uid) { return uid == ::geteuid() || uid == 0; }

// The group is the user's own private one: the user's primary group, of
// the user's name, with no member but the user.
bool privategroup(gid_t gid)
{
    const passwd* pw = ::getpwuid(::geteuid());
    if (!pw || pw->pw_gid != gid)
        return false;
    std::string user = pw->pw_name;
    const group* gr = ::getgrgid(gid);
    if (!gr || user != gr->gr_name)
        return false;
    for (char** m = gr->gr_mem; m && *m; ++m)
        if (user != *m)
            return false;
    return true;
}

std::string groupname(gid_t gid)
{
    const group* gr = ::getgrgid(gid);
    return gr ? std::string(gr->gr_name) : std::to_string(gid);
}

}  // namespace

std::string untrusted(std::string_view dosname)
{
    std::string found = findentry(".", dosname);
    if (found.empty() || found.find('/') != std::string::npos)
        return {};
    std::string path = "./" + found;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return {};
    if (S_ISLNK(st.st_mode) && !ownedhere(st.st_uid))
        return "it is a symbolic link of another user's (uid " + std::to_string(st.st_uid) + ")";
    if (::stat(path.c_str(), &st) != 0)
        return {};
    if (!ownedhere(st.st_uid))
        return "it belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    if (st.st_mode & S_IWOTH)
        return "every user may write it";
    if ((st.st_mode & S_IWGRP) && !privategroup(st.st_gid))
        return "the group " + groupname(st.st_gid) + " may write it";
    return {};
}

void startprog(std::string_view dosname, const char* argv0, std::string* why)
{
    std::string found = findentry(".", dosname);
    if (found.empty() || found.find('/') != std::string::npos) {
        errno = ENOENT;
        return;
    }
    std::string path = "./" + found;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return;
    if (!S_ISREG(st.st_mode)) {
        errno = EACCES;
        return;
    }
    if (std::string cause = untrusted(dosname); !cause.empty()) {
        if (why)
            *why = cause;
        errno = EPERM;
        return;
    }
    char* argv[] = {const_cast<char*>(argv0), nullptr};
    beforeblock(blockon::start);
    writenotes();
    std::fflush(nullptr);
    // After the last write of this program's: an ignored signal stays
    // ignored across exec, but a write under a file size limit must fail
    // here, not end the program before its line.
    ignorewrites(false);
    exec(path.c_str(), argv);
    int err = errno;
    ignorewrites(true);
    beforeblock(blockon::startfailed);
    errno = err;
}
