#include "dos/files/drives.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <vector>

#include "dos/files/dosname.h"
#include "dos/files/fileseams.h"
#include "dos/files/newfile.h"

// The drives' state, in a namespace of its own that the test seams set
// back (fileseams.h).
namespace drvstate {
char curdrive = 0;
// The working directory as this module is first used, before it changes
// any directory: a drive root given as a relative path is taken from it.
bool started = false;
std::string startdir;
// Each drive's current directory as DOS path components below its root.
std::array<std::vector<std::string>, 26> curdirs;
}  // namespace drvstate

using namespace drvstate;

namespace {

const std::string& notestart()
{
    if (!started) {
        char buf[PATH_MAX];
        startdir = getcwd(buf, sizeof buf) ? buf : "";
        started = true;
    }
    return startdir;
}

// The drive letter in upper case, or 0 for a character that is none.
char upletter(char c)
{
    char u = dosupc(c);
    return u >= 'A' && u <= 'Z' ? u : 0;
}

// The name starts at the drive's root.
bool rooted(std::string_view rest) { return !rest.empty() && (rest[0] == '\\' || rest[0] == '/'); }

bool isdir(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Splits "X:rest" into its drive letter (the current one when none is
// given) and the rest.
char splitdrive(std::string_view dosname, std::string_view* rest)
{
    if (char d = drvletter(dosname)) {
        *rest = dosname.substr(2);
        return d;
    }
    *rest = dosname;
    return curdrive;
}

// The components of rest after those of from: "." is dropped and ".."
// goes up one level, never above the first.
std::vector<std::string> held(std::vector<std::string> comps, std::string_view rest)
{
    std::size_t at = 0;
    std::string_view c;
    while (nextcomp(rest, &at, &c)) {
        if (c == ".")
            continue;
        if (c == "..") {
            if (!comps.empty())
                comps.pop_back();
            continue;
        }
        comps.emplace_back(c);
    }
    return comps;
}

// The components of rest taken from the drive's current directory (or its
// root when rest starts with a backslash), never above the root.
std::vector<std::string> walk(char letter, std::string_view rest)
{
    return held(rooted(rest) ? std::vector<std::string>{} : curdirs[static_cast<std::size_t>(letter - 'A')], rest);
}

// The host path of a DOS path below the directory base: each component
// that exists is spelled as on disk, a missing one as given. "." and ".."
// are kept; empty components (doubled backslashes) dropped. A leading
// backslash makes the name start at base itself.
std::string matchpath(std::string_view dosname, const std::string& base)
{
    std::string path = base.empty() ? std::string(".") : base;
    std::size_t at = 0;
    std::string_view comp;
    while (nextcomp(dosname, &at, &comp)) {
        std::string found = (comp == "." || comp == "..") ? std::string(comp) : findentry(path, comp);
        if (path.back() != '/')
            path += '/';
        path += found.empty() ? std::string(comp) : found;
    }
    return path;
}

// Whether the canonical directory dir is top or lies below it.
bool within(const std::string& dir, const std::string& top)
{
    if (top == "/")
        return true;
    return dir.compare(0, top.size(), top) == 0 && (dir.size() == top.size() || dir[top.size()] == '/');
}

std::string canonical(const std::string& p)
{
    char buf[PATH_MAX];
    return ::realpath(p.c_str(), buf) ? std::string(buf) : std::string();
}

std::string joindos(const std::vector<std::string>& comps)
{
    std::string s;
    for (const std::string& c : comps)
        s += "\\" + c;
    return s.empty() ? std::string("\\") : s;
}

}  // namespace

char drvholding(const std::string& dir)
{
    std::string at = canonical(dir.empty() ? std::string(".") : dir);
    if (at.empty())
        return 0;
    // Drives nested in one another: the innermost holds it, as the
    // directory's nearest root.
    char best = 0;
    std::size_t depth = 0;
    for (char d = 'A'; d <= 'Z'; ++d) {
        std::string root = drvroot(d);
        if (root.empty())
            continue;
        std::string top = canonical(root);
        if (!top.empty() && within(at, top) && (!best || top.size() > depth)) {
            best = d;
            depth = top.size();
        }
    }
    return best;
}

char drvletter(std::string_view dosname) { return dosname.size() >= 2 && dosname[1] == ':' ? upletter(dosname[0]) : 0; }

std::string drvroot(char letter)
{
    const std::string& start = notestart();
    char d = upletter(letter);
    if (!d)
        return {};
    std::string var = std::string("VOXTAL_DRIVE_") + d;
    const char* dir = std::getenv(var.c_str());
    if ((!dir || !*dir) && d == 'C')
        dir = std::getenv("HOME");
    if (!dir || !*dir)
        return {};
    // Made absolute, so that a drive change, which moves the working
    // directory, does not move the drive with it.
    std::string root = dir;
    if (root[0] != '/') {
        if (start.empty())
            return {};
        root = start + (start.back() == '/' ? "" : "/") + root;
    }
    if (!isdir(root))
        return {};
    return root;
}

std::string hostpath(std::string_view dosname, const std::string& base)
{
    std::string_view rest;
    if (char d = splitdrive(dosname, &rest)) {
        std::string root = drvroot(d);
        if (root.empty())
            return {};
        return matchpath(joindos(walk(d, rest)), root);
    }
    // No drive yet: a name without a backslash is taken from base as it
    // is. A leading backslash is the root of the drive base lies in, as on
    // DOS, where base is always on some drive; on no drive, base stands
    // for the root. ".." there stays at the root as on a drive.
    if (!rooted(rest))
        return matchpath(rest, base);
    char d = drvholding(base);
    return matchpath(joindos(held({}, rest)), d ? drvroot(d) : base);
}

int setdisk(char letter)
{
    char d = upletter(letter);
    std::string root = drvroot(d);
    if (root.empty())
        return -1;
    auto& dir = curdirs[static_cast<std::size_t>(d - 'A')];
    std::string host = matchpath(joindos(dir), root);
    if (!isdir(host)) {
        // The directory it was in has gone: DOS would be lost too; use the root.
        dir.clear();
        host = root;
    }
    if (chdir(host.c_str()) != 0)
        return -1;
    curdrive = d;
    return 0;
}

char getdisk() { return curdrive; }

int doschdir(std::string_view dosname)
{
    notestart();
    std::string_view rest;
    char d = splitdrive(dosname, &rest);
    if (!d) {
        std::string host = hostpath(dosname);
        return !host.empty() && chdir(host.c_str()) == 0 ? 0 : -1;
    }
    std::string root = drvroot(d);
    if (root.empty())
        return -1;
    std::vector<std::string> comps = walk(d, rest);
    std::string host = matchpath(joindos(comps), root);
    if (!isdir(host))
        return -1;
    if (d == curdrive && chdir(host.c_str()) != 0)
        return -1;
    // Kept as typed: a later lookup matches it regardless of case again.
    curdirs[static_cast<std::size_t>(d - 'A')] = std::move(comps);
    return 0;
}

int dosmkdir(std::string_view dosname)
{
    std::string host = hostpath(dosname);
    if (host.empty())
        return -1;
    return makedir(host, 0777) ? 0 : -1;
}
