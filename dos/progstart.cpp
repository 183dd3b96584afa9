#include "dos/progstart.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "dos/dosname.h"
#include "dos/process.h"
#include "dos/terminal.h"

extern char** environ;

namespace {
std::string started;
}

void startprog(std::string_view dosname, const char* argv0)
{
    std::string found = findentry(".", dosname);
    if (found.empty() || found.find('/') != std::string::npos)
        return;
    std::string path = "./" + found;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    if (currentmode() == conmode::memory) {
        if (::access(path.c_str(), X_OK) != 0)
            return;
        started = found;
        throw programend{0, false};
    }
    char* argv[] = {const_cast<char*>(argv0), nullptr};
    conrelease();
    std::fflush(nullptr);
    ::execv(path.c_str(), argv);
    conresume();
}

std::string startedprog() { return started; }
void clearstarted() { started.clear(); }
