// The stand-ins of processseams.h. Only tests refer to them, so no program
// links them in.
#include "dos/processes/processseams.h"

#include <unistd.h>

#include <optional>
#include <string_view>

namespace {

std::string started;
std::optional<shellstart> recorded;

[[noreturn]] void throwend(int status, bool inputended) { throw programend{status, inputended}; }

int recordexec(const char* path, char* const[])
{
    if (::access(path, X_OK) != 0)
        return -1;
    std::string_view p(path);
    started = p.substr(p.find_last_of('/') + 1);
    throwend(0, false);
}

void recordshell(const std::string& program, const std::string& cwd) { recorded = shellstart{program, cwd}; }

}  // namespace

void runinprocess()
{
    setendhook(throwend);
    setexechook(recordexec);
    setshellhook(recordshell);
}

std::string startedprog() { return started; }
void clearstarted() { started.clear(); }

const shellstart* lastshell() { return recorded ? &*recorded : nullptr; }
void clearlastshell() { recorded.reset(); }
