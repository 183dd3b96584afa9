#include "dos/cmddir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstring>
#include <string_view>

#include "dos/dosname.h"
#include "dos/privdir.h"
#include "dos/sink.h"

namespace {

struct command {
    const char* name;
    const char* program;
};

constexpr std::array<command, 8> commands = {{
    {"voxtal", "VOXTAL.EXE"},
    {"VOXTAL", "VOXTAL.EXE"},
    {"vxtladd", "VXTLADD.EXE"},
    {"VXTLADD", "VXTLADD.EXE"},
    {"rizadi", "RIZADI.EXE"},
    {"RIZADI", "RIZADI.EXE"},
    {"davevezi", "DAVEVEZI.EXE"},
    {"DAVEVEZI", "DAVEVEZI.EXE"},
}};

// The directory made, kept where a signal handler can read it; empty when
// there is none.
std::array<char, PATH_MAX> made{};

// dir, a slash and name into out, or false when it does not fit. No
// library calls: this runs in signal handlers.
bool joinpath(std::array<char, PATH_MAX>& out, const char* dir, const char* name)
{
    std::size_t n = 0;
    for (const char* p : {dir, "/", name})
        for (; *p; ++p) {
            if (n + 1 >= out.size())
                return false;
            out[n++] = *p;
        }
    out[n] = '\0';
    return true;
}

// Single quotes keep every byte as it is, blanks, $, backslashes and
// newlines included; a quote itself ends the quoting, is escaped and
// starts it again.
std::string shquote(std::string_view s)
{
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

bool writecmd(const std::string& dir, const char* name, const std::string& text)
{
    std::string path = dir + '/' + name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0)
        return false;
    // The mode once more: the umask may have taken the execute bit.
    bool ok = writeall(fd, text.data(), text.size()) && ::fchmod(fd, 0700) == 0;
    return ::close(fd) == 0 && ok;
}

}  // namespace

std::string mkcmddir(const std::string& target)
{
    rmcmddir();
    std::string dir = mkprivdir("voxtal-cmds", true);
    if (dir.empty() || dir.size() >= made.size()) {
        if (!dir.empty())
            ::rmdir(dir.c_str());
        return {};
    }
    std::memcpy(made.data(), dir.c_str(), dir.size() + 1);
    for (const command& c : commands) {
        // The program as the directory spells it (a copy may have replaced
        // a file of another case).
        std::string file = findentry(target, c.program);
        std::string text = "#!/bin/sh\nexec " + shquote(target + '/' + (file.empty() ? c.program : file)) + " \"$@\"\n";
        if (!writecmd(dir, c.name, text)) {
            rmcmddir();
            return {};
        }
    }
    return dir;
}

void rmcmddir()
{
    if (made[0] == '\0')
        return;
    std::array<char, PATH_MAX> path;
    for (const command& c : commands)
        if (joinpath(path, made.data(), c.name))
            ::unlink(path.data());
    ::rmdir(made.data());
    made[0] = '\0';
}
