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
#include "dos/cmddir.h"
#include "dos/failnote.h"
#include "dos/process.h"
#include "dos/processseams.h"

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

volatile sig_atomic_t shellpid = 0;

// A hang-up or SIGTERM while the shell runs: the commands go at once and
// the signal is passed on to the shell. A hang-up ends the program with
// status 0 as everywhere else; SIGTERM by its default action (the handler
// is installed with SA_RESETHAND).
void onshellend(int sig)
{
    rmcmddir();
    if (shellpid > 0)
        kill(static_cast<pid_t>(shellpid), sig);
    if (sig == SIGHUP)
        _exit(0);
    raise(sig);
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
// until the shell has ended.
void runshell(const std::string& program, const std::string& cwd)
{
    struct sigaction ign {
    }, oldint{}, oldquit{}, oldtstp{};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGINT, &ign, &oldint);
    sigaction(SIGQUIT, &ign, &oldquit);
    sigaction(SIGTSTP, &ign, &oldtstp);

    std::string cmds = mkcmddir(cwd);
    std::string path = cmds.empty() ? std::string() : shellpath(cmds);
    struct sigaction onend {
    }, dfl{}, oldhup{}, oldterm{};
    onend.sa_handler = onshellend;
    onend.sa_flags = SA_RESETHAND;
    sigfillset(&onend.sa_mask);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigset_t ends, oldmask;
    sigemptyset(&ends);
    sigaddset(&ends, SIGHUP);
    sigaddset(&ends, SIGTERM);
    // Blocked until the shell's pid is known, so a signal always reaches it.
    sigprocmask(SIG_BLOCK, &ends, &oldmask);
    sigaction(SIGHUP, &onend, &oldhup);
    sigaction(SIGTERM, &onend, &oldterm);

    pid_t pid = fork();
    if (pid == 0) {
        sigaction(SIGHUP, &dfl, nullptr);
        sigaction(SIGTERM, &dfl, nullptr);
        sigprocmask(SIG_SETMASK, &oldmask, nullptr);
        sigaction(SIGINT, &oldint, nullptr);
        sigaction(SIGQUIT, &oldquit, nullptr);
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
    shellpid = pid;
    sigprocmask(SIG_SETMASK, &oldmask, nullptr);
    if (pid > 0) {
        int st;
        while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
        shellpid = 0;  // its pid may be another process's from now on
        // A shell with job control may leave the terminal to its own group.
        struct sigaction oldttou {};
        sigaction(SIGTTOU, &ign, &oldttou);
        tcsetpgrp(STDIN_FILENO, getpgrp());
        sigaction(SIGTTOU, &oldttou, nullptr);
    }
    rmcmddir();
    sigaction(SIGHUP, &oldhup, nullptr);
    sigaction(SIGTERM, &oldterm, nullptr);
}

}  // namespace

void setshellhook(shellhook h) { shellseam = h; }

void endinshell(std::string_view note)
{
    bool shell = shellseam || beforeblock(blockon::start);
    if (shell && !note.empty())
        endnote(note);
    writenotes();
    if (shellseam)
        shellseam(shellprogram(), workdir());
    else if (shell)
        runshell(shellprogram(), workdir());
    endprog(0);
}
