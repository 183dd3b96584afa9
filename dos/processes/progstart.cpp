#include "dos/processes/progstart.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <array>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dos/files/dosname.h"
#include "dos/files/pathwalk.h"
#include "dos/processes/failnote.h"
#include "dos/processes/processseams.h"
#include "dos/processes/signals.h"
#include "dos/shared/blockhook.h"

extern char** environ;

namespace {

int fdexec(int fd, const char*, char* const argv[]) { return ::fexecve(fd, argv, environ); }

exechook exec = fdexec;

}  // namespace

void setexechook(exechook h) { exec = h ? h : fdexec; }

namespace {

// The file of this DOS name in the current directory, opened once and
// judged on that descriptor: why it may not decide what runs here, or
// empty. *fd is -1 when there is no such file (errno then says why), else
// the caller's to close, with *st its state and *name the entry's name.
std::string openjudged(std::string_view dosname, int* fd, struct stat* st, std::string* name = nullptr)
{
    *fd = -1;
    std::string found = findentry(".", dosname);
    if (name)
        *name = found;
    if (found.empty() || found.find('/') != std::string::npos) {
        errno = ENOENT;
        return {};
    }
    walkend end;
    if (!walkpath(found, walkcheck::links, &end)) {
        if (end.why.empty())
            return {};
        errno = EPERM;
        return end.where == found ? end.why : end.where + ": " + end.why;
    }
    int f = -1;
    if (end.rest.empty() && end.leaf != ".") {
        f = ::openat(end.dir, end.leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        // A program may be run without being read.
        if (f < 0 && errno == EACCES)
            f = ::openat(end.dir, end.leaf.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    } else {
        errno = ENOENT;
    }
    int e = errno;
    ::close(end.dir);
    errno = e;
    if (f < 0 || ::fstat(f, st) != 0) {
        if (f >= 0)
            ::close(f);
        return {};
    }
    *fd = f;
    return otherschange(*st);
}

// A script is run by its interpreter through /dev/fd, which must then still
// be open in the started program.
void keepforscript(int fd)
{
    std::array<char, 2> head{};
    if (::pread(fd, head.data(), head.size(), 0) == 2 && head[0] == '#' && head[1] == '!')
        ::fcntl(fd, F_SETFD, 0);
}

}  // namespace

std::string untrusted(std::string_view dosname)
{
    int fd = -1;
    struct stat st;
    std::string why = openjudged(dosname, &fd, &st);
    if (fd >= 0)
        ::close(fd);
    return why;
}

void startprog(std::string_view dosname, const char* argv0, std::string* why)
{
    int fd = -1;
    struct stat st;
    std::string name;
    std::string cause = openjudged(dosname, &fd, &st, &name);
    if (fd < 0 && cause.empty())
        return;
    if (fd >= 0 && !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EACCES;
        return;
    }
    if (!cause.empty()) {
        if (fd >= 0)
            ::close(fd);
        if (why)
            *why = cause;
        errno = EPERM;
        return;
    }
    keepforscript(fd);
    char* argv[] = {const_cast<char*>(argv0), nullptr};
    beforeblock(blockon::start);
    writenotes();
    std::fflush(nullptr);
    // After the last write of this program's: an ignored signal stays
    // ignored across exec, but a write under a file size limit must fail
    // here, not end the program before its line.
    ignorewrites(false);
    exec(fd, name.c_str(), argv);
    int err = errno;
    ignorewrites(true);
    ::close(fd);
    beforeblock(blockon::startfailed);
    errno = err;
}
