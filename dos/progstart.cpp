/*
 * Finds the directory entry for a DOS name, accepts only a regular file and replaces the process
 * through an exec function that can be swapped, returning with errno set when a step fails.
 */
#include "dos/progstart.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "dos/blockhook.h"
#include "dos/dosname.h"
#include "dos/failnote.h"
#include "dos/processseams.h"

extern char** environ;

namespace {
exechook exec = ::execv;
}

void setexechook(exechook h) { exec = h ? h : ::execv; }

void startprog(std::string_view dosname, const char* argv0)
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
    char* argv[] = {const_cast<char*>(argv0), nullptr};
    beforeblock(blockon::start);
    writenotes();
    // A successful exec discards whatever stdio still holds in its buffers, so they are written
    // out first.
    std::fflush(nullptr);
    exec(path.c_str(), argv);
    int err = errno;
    beforeblock(blockon::startfailed);
    errno = err;
}
