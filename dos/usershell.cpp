#include "dos/usershell.h"

#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "dos/blockhook.h"
#include "dos/failnote.h"
#include "dos/process.h"
#include "dos/processseams.h"
#include "dos/signals.h"

namespace {

shellhook shellseam = nullptr;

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

// PATH for the shell: the commands first, then what PATH was.
std::string shellpath(const std::string& cmds)
{
    const char* old = std::getenv("PATH");
    std::string rest = old ? old : "";
    if (!old) {
        std::size_t n = confstr(_CS_PATH, nullptr, 0);
        rest.resize(n);
        if (n > 0 && confstr(_CS_PATH, rest.data(), n) == n)
            rest.resize(n - 1);
        else
            rest = "/usr/bin:/bin";
    }
    return cmds + ':' + rest;
}

// Runs the shell and waits for it. The shell's own keys (Ctrl-C, Ctrl-\,
// Ctrl-Z) reach the whole foreground group, so this process ignores them
// until the shell has ended. Any other signal that ends a process removes
// the commands at once and is passed on to the shell, SIGTERM as a
// hang-up (an interactive shell ignores SIGTERM, not what a closed
// terminal sends); the program ends by it once the shell has ended.
void runshell(const std::string& program, const std::string& cwd, std::span<const shellcmd> cmds)
{
    struct sigaction ign {
    }, oldtstp{};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGTSTP, &ign, &oldtstp);

    catchends();
    addcleanup(rmcmddir);
    std::string dir = cmds.empty() ? std::string() : mkcmddir(cwd, cmds);
    std::string path = dir.empty() ? std::string() : shellpath(dir);
    // Held until the shell's pid is known, so a signal always reaches it.
    holdends(true);
    pid_t pid = fork();
    if (pid == 0) {
        defaultends();
        sigaction(SIGTSTP, &oldtstp, nullptr);
        setenv("PWD", cwd.c_str(), 1);
        if (!path.empty())
            setenv("PATH", path.c_str(), 1);
        std::string arg0 = program.substr(program.find_last_of('/') + 1);
        char* argv[] = {arg0.data(), nullptr};
        execv(program.c_str(), argv);
        // A $SHELL that can't be started still leaves the user in place.
        char sh[] = "sh";
        char* shargv[] = {sh, nullptr};
        execv("/bin/sh", shargv);
        _exit(127);
    }
    if (pid > 0)
        relayto(pid, SIGHUP, true);
    holdends(false);
    if (pid > 0) {
        int st;
        while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
        // Its pid may be another process's from now on.
        relayto(0);
        // A shell with job control may leave the terminal to its own group.
        struct sigaction oldttou {};
        sigaction(SIGTTOU, &ign, &oldttou);
        tcsetpgrp(STDIN_FILENO, getpgrp());
        sigaction(SIGTTOU, &oldttou, nullptr);
    }
    rmcmddir();
    dropcleanup(rmcmddir);
    sigaction(SIGTSTP, &oldtstp, nullptr);
    if (int sig = notedsignal())
        endbysignal(sig);
}

}  // namespace

void setshellhook(shellhook h) { shellseam = h; }

void endinshell(std::string_view note, std::span<const shellcmd> cmds)
{
    bool shell = shellseam || beforeblock(blockon::start);
    if (shell && !note.empty())
        endnote(note);
    writenotes();
    if (shellseam)
        shellseam(shellprogram(), workdir());
    else if (shell)
        runshell(shellprogram(), workdir(), cmds);
    endprog(0);
}
