#include "dos/processes/usershell.h"

#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "dos/processes/failnote.h"
#include "dos/processes/process.h"
#include "dos/processes/processseams.h"
#include "dos/processes/signals.h"
#include "dos/shared/blockhook.h"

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

// Ctrl-Z stops the shell, not this process: ignored until the shell has
// ended; what it was comes back.
struct sigaction ignorestops()
{
    struct sigaction ign {
    }, old{};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGTSTP, &ign, &old);
    return old;
}

void restorestops(const struct sigaction& old) { sigaction(SIGTSTP, &old, nullptr); }

// The commands' directory, removed by any signal that ends the program;
// PATH for the shell with it, or an empty string when it could not be made.
std::string shellcommands(const std::string& cwd, std::span<const shellcmd> cmds)
{
    catchends();
    addcleanup(rmcmddir);
    std::string dir = cmds.empty() ? std::string() : mkcmddir(cwd, cmds);
    return dir.empty() ? std::string() : shellpath(dir);
}

void dropcommands()
{
    rmcmddir();
    dropcleanup(rmcmddir);
}

// In the child: the signals as a program expects them, then the shell; a
// $SHELL that can't be started still leaves the user in place.
[[noreturn]] void execshell(const std::string& program, const std::string& cwd, const std::string& path,
                            const struct sigaction& oldtstp)
{
    defaultends();
    restorestops(oldtstp);
    setenv("PWD", cwd.c_str(), 1);
    if (!path.empty())
        setenv("PATH", path.c_str(), 1);
    std::string arg0 = program.substr(program.find_last_of('/') + 1);
    char* argv[] = {arg0.data(), nullptr};
    execv(program.c_str(), argv);
    char sh[] = "sh";
    char* shargv[] = {sh, nullptr};
    execv("/bin/sh", shargv);
    _exit(127);
}

// The shell started, its pid (or -1) known to the signal handler before any
// ending signal is let through, so a signal always reaches it: the
// commands go at once and the signal is passed on, SIGTERM as a hang-up (an
// interactive shell ignores SIGTERM, not what a closed terminal sends).
pid_t startshell(const std::string& program, const std::string& cwd, const std::string& path,
                 const struct sigaction& oldtstp)
{
    holdends(true);
    pid_t pid = fork();
    if (pid == 0)
        execshell(program, cwd, path, oldtstp);
    if (pid > 0)
        relayto(pid, SIGHUP, true);
    holdends(false);
    return pid;
}

void waitshell(pid_t pid)
{
    int st;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    // Its pid may be another process's from now on.
    relayto(0);
}

// A shell with job control may leave the terminal to its own group.
void taketerminal()
{
    struct sigaction ign {
    }, oldttou{};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGTTOU, &ign, &oldttou);
    tcsetpgrp(STDIN_FILENO, getpgrp());
    sigaction(SIGTTOU, &oldttou, nullptr);
}

// Runs the shell and waits for it. The shell's own keys (Ctrl-C, Ctrl-\,
// Ctrl-Z) reach the whole foreground group, so this process leaves them to
// it until the shell has ended; any other ending signal ends the program
// by it once the shell has ended.
void runshell(const std::string& program, const std::string& cwd, std::span<const shellcmd> cmds)
{
    struct sigaction oldtstp = ignorestops();
    std::string path = shellcommands(cwd, cmds);
    pid_t pid = startshell(program, cwd, path, oldtstp);
    if (pid > 0) {
        waitshell(pid);
        taketerminal();
    }
    dropcommands();
    restorestops(oldtstp);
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
