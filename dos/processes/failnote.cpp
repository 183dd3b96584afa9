/*
 * Message lines gather in one string, kept, and go out in a single write when writenotes runs. The
 * overloads that take an errno turn it into words and pass it to the one that takes a cause. The
 * DOS-name forms first resolve the name to a host path, or to an account of the missing drive. The
 * program name is copied into each line as it is kept, so a later setnotename leaves earlier lines
 * unchanged.
 */
#include "dos/processes/failnote.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dos/files/drives.h"
#include "dos/files/newfile.h"
#include "dos/shared/sink.h"

namespace {

std::string progname = "vxtladd";
std::string kept;
int notefd = STDERR_FILENO;

// What a drive letter without a directory lacks: the variable unset, or
// one that names no directory.
std::string nodrive(char d)
{
    std::string var = std::string("VOXTAL_DRIVE_") + d;
    std::string s = std::string("drive ") + d + " has no directory: ";
    const char* dir = std::getenv(var.c_str());
    if (!dir || !*dir)
        return s + "set " + var;
    struct stat st;
    // When stat succeeds, the path exists, so what is left to report is that it is no directory.
    int err = ::stat(dir, &st) != 0 ? errno : ENOTDIR;
    return s + var + " is " + dir + ": " + std::strerror(err);
}

}  // namespace

void setnotename(std::string_view name) { progname = name; }

void failnote(std::string_view what, std::string_view path, std::string_view cause)
{
    kept += progname;
    kept += ": ";
    kept += what;
    if (!path.empty()) {
        kept += ": ";
        kept += path;
    }
    if (!cause.empty()) {
        kept += ": ";
        kept += cause;
    }
    kept += '\n';
}

void failnote(std::string_view what, std::string_view path, int err)
{
    failnote(what, path, err != 0 ? std::string_view(std::strerror(err)) : std::string_view());
}

// dir made absolute from the working directory, without "." components,
// doubled or trailing slashes; ".." is kept, since a link above it decides
// where it leads.
std::string fullpath(const std::string& dir)
{
    std::string base;
    if (dir.empty() || dir[0] != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd))
            return dir;
        base = cwd;
    }
    // An absolute dir leaves base empty, and the doubled slash this makes is dropped below. From
    // /home/u, "./a//b/" becomes "/home/u/a/b".
    std::string full = base + "/" + dir;
    std::string out;
    std::size_t at = 0;
    while (at < full.size()) {
        std::size_t end = full.find('/', at);
        if (end == std::string::npos)
            end = full.size();
        std::string_view comp(full.data() + at, end - at);
        if (!comp.empty() && comp != ".") {
            out += '/';
            out += comp;
        }
        at = end + 1;
    }
    // Without a single component, as for "/", the result is the root.
    return out.empty() ? "/" : out;
}

std::string fullhostpath(std::string_view dosname)
{
    std::string p = hostpath(dosname);
    // An empty path must not reach fullpath, which would make it the working directory.
    return p.empty() ? p : fullpath(p);
}

void dosfailnote(std::string_view what, std::string_view dosname, int err)
{
    dosfailnote(what, dosname, err != 0 ? std::string_view(std::strerror(err)) : std::string_view());
}

void dosfailnote(std::string_view what, std::string_view dosname, std::string_view cause)
{
    char d = drvletter(dosname);
    if (d && drvroot(d).empty()) {
        failnote(what, {}, nodrive(d));
        return;
    }
    failnote(what, fullhostpath(dosname), cause);
}

void endnote(std::string_view line)
{
    kept += line;
    kept += '\n';
}

void writenotes()
{
    // What the file layer could not keep of a replaced file.
    takenotes([](std::string_view what, std::string_view path, int err) { failnote(what, path, err); });
    // Tested only now, since the file layer's notes may be the only lines.
    if (kept.empty())
        return;
    writeall(notefd, kept.data(), kept.size());
    kept.clear();
}

void setnotefd(int fd) { notefd = fd; }
