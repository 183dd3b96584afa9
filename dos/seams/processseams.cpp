// The stand-ins of processseams.h. Only tests refer to them, so no program
// links them in.
#include "dos/processes/processseams.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <optional>
#include <string_view>

namespace {

std::string started;
std::optional<shellstart> recorded;

[[noreturn]] void throwend(int status, bool inputended) { throw programend{status, inputended}; }

// Started only when the descriptor's file may be run: an execute bit of
// the owner's, or any for root.
int recordexec(int fd, const char* name, char* const[])
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || (st.st_mode & (::geteuid() == 0 ? 0111 : S_IXUSR)) == 0) {
        errno = EACCES;
        return -1;
    }
    started = name;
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
