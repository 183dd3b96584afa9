#include "dos/usershell.h"

#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

#include "dos/process.h"
#include "dos/terminal.h"

namespace {

std::optional<shellstart> recorded;

std::string shellprogram()
{
    const char* sh = std::getenv("SHELL");
    return sh && *sh ? sh : "/bin/sh";
}

std::string workdir()
{
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? buf : ".";
}

// Runs the shell and waits for it. The shell's own keys (Ctrl-C, Ctrl-\,
// Ctrl-Z) reach the whole foreground group, so this process ignores them
// until the shell has ended.
void runshell(const std::string& program, const std::string& cwd)
{
    struct sigaction ign {}, oldint {}, oldquit {}, oldtstp {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGINT, &ign, &oldint);
    sigaction(SIGQUIT, &ign, &oldquit);
    sigaction(SIGTSTP, &ign, &oldtstp);

    pid_t pid = fork();
    if (pid == 0) {
        sigaction(SIGINT, &oldint, nullptr);
        sigaction(SIGQUIT, &oldquit, nullptr);
        sigaction(SIGTSTP, &oldtstp, nullptr);
        setenv("PWD", cwd.c_str(), 1);
        std::string arg0 = program.substr(program.find_last_of('/') + 1);
        char* argv[] = {arg0.data(), nullptr};
        execv(program.c_str(), argv);
        // A $SHELL that can't be started still leaves the user in place.
        char sh[] = "sh";
        char* shargv[] = {sh, nullptr};
        execv("/bin/sh", shargv);
        _exit(127);
    }
    if (pid > 0) {
        int st;
        while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
        // A shell with job control may leave the terminal to its own group.
        struct sigaction oldttou {};
        sigaction(SIGTTOU, &ign, &oldttou);
        tcsetpgrp(STDIN_FILENO, getpgrp());
        sigaction(SIGTTOU, &oldttou, nullptr);
    }
}

}  // namespace

void endinshell()
{
    conmode m = currentmode();
    if (m == conmode::memory) {
        recorded = shellstart{shellprogram(), workdir()};
        endprog(0);
    }
    if (m == conmode::terminal) {
        conrelease();
        runshell(shellprogram(), workdir());
        std::exit(0);
    }
    endprog(0);
}

const shellstart* lastshell() { return recorded ? &*recorded : nullptr; }
void clearlastshell() { recorded.reset(); }
