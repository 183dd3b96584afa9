// voxtal-install: the installer for a package installed system-wide.
// INSTALL.EXE copies the package from the directory it runs in and, as on
// DOS, wants each of those files writable, which a package under /usr is
// not. So the package installed beside this program is copied into a
// private scratch directory, INSTALL.EXE runs there, and the scratch goes
// when the installer ends, however it ends. The program file started is
// the package's own: a scratch directory may be on a file system mounted
// noexec, and the copy there is only the installer's source.
//
// A program rather than a shell script: the cleanup has to hold while a
// signal comes at any point, and a shell runs its traps only once the
// foreground child has ended; a program also needs no quoting, no PATH
// search for cp, mktemp or rm, and passes the installer's end on exactly.
//
// With --target DIR there is no installer to run and no scratch: the
// package's files go straight into DIR by the installer's own copy of one
// file (instdir.h), without a screen, for scripts and package hooks.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "dos/files/binfile.h"
#include "dos/files/newfile.h"
#include "dos/files/dosname.h"
#include "dos/files/openhost.h"
#include "dos/files/privdir.h"
#include "dos/files/scratch.h"
#include "dos/processes/failnote.h"
#include "dos/processes/process.h"
#include "dos/processes/progargs.h"
#include "dos/processes/signals.h"
#include "dos/shared/sink.h"
#include "installer/cpyfile.h"
#include "installer/instargs.h"
#include "installer/instdir.h"
#include "installer/instmain.h"

namespace fs = std::filesystem;

namespace {

// The scratch: the package's files under their list names in a private
// directory, removed through its descriptor, also by the signal handler.
privdir scratch;

// Only async-signal-safe calls. True when the directory is gone.
bool dropscratch()
{
    if (scratch.fd < 0)
        return true;
    // A copy not yet under its name first.
    dropscratches();
    for (const char* name : filenms)
        unlinkat(scratch.fd, name, 0);
    return rmprivdir(&scratch);
}

void onendsignal() { dropscratch(); }

// No terminal is ever taken here: the line goes out at once.
void complain(const std::string& what)
{
    failnote(what, {}, std::string_view());
    writenotes();
}

// The package beside the program file (bin/voxtal-install is a link to
// it): lib/voxtal/package for lib/voxtal/voxtal-install.
fs::path packagedir(const char* argv0)
{
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if ((ec || self.empty()) && argv0 && std::string_view(argv0).find('/') != std::string_view::npos)
        self = fs::weakly_canonical(argv0, ec);
    if (ec || self.empty())
        return {};
    return (self.parent_path() / "package").lexically_normal();
}

// Copies one package file into the scratch under its list name, with its
// time and its execute bits, writable for the user (the installer wants
// its sources writable) and for no one else. A file that is not there (or
// is no ordinary file) is left out: the installer reports it as it would
// on DOS.
bool copyin(const fs::path& pkg, const char* name)
{
    std::string found = findentry(pkg.string(), name);
    if (found.empty())
        return true;
    int in = openhost((pkg / found).string(), O_RDONLY, true);
    if (in < 0)
        return errno == EINVAL || errno == ENOENT;
    newfile out;
    bool ok = holdnewat(scratch.fd, scratch.path, name, &out) == 0;
    // It goes with the run: nothing to keep over a power cut.
    out.durable = false;
    ok = ok && copyinto(in, &out, 0022, 0600) == 0;
    ::close(in);
    return ok;
}

// The package's copy removed, or why it could not be.
void removecopy()
{
    std::string path = scratch.path;
    if (!dropscratch())
        complain("could not remove " + path + ": " + std::strerror(errno));
}

// --target: the nine files into dir, no screen, no shell. The terminal is
// never touched, so a package manager's hook or a script may run it
// anywhere.
int totarget(const fs::path& pkg, const std::string& dir)
{
    std::string full = mktarget(dir);
    bool ok = !full.empty() && instdir(pkg.string(), full);
    writenotes();
    if (!ok)
        return 1;
    std::string said = "VOXTAL is installed in " + full + ".\n";
    errno = 0;
    if (!writeall(STDOUT_FILENO, said.data(), said.size())) {
        complain(std::string("write error") + (errno ? std::string(": ") + std::strerror(errno) : std::string()));
        return 1;
    }
    return 0;
}

// The package beside the program file, with its INSTALL.EXE; an empty
// path when there is none.
fs::path findpackage(const char* argv0)
{
    fs::path pkg = packagedir(argv0);
    if (pkg.empty() || findentry(pkg.string(), "INSTALL.EXE").empty()) {
        complain("no VOXTAL package with INSTALL.EXE at " + (pkg.empty() ? std::string("?") : pkg.string()));
        return {};
    }
    return pkg;
}

bool makescratch()
{
    // Held while made, so the handler finds it complete or not at all.
    holdends(true);
    bool made = mkprivdir("voxtal-install", false, &scratch);
    holdends(false);
    if (!made)
        complain("could not make a scratch directory" +
                 (scratch.tried.empty() ? std::string() : " in " + scratch.tried));
    // What earlier runs killed by SIGKILL left beside it goes.
    else
        reclaimprivdirs(scratch, "voxtal-install", filenms);
    return made;
}

bool copypackage(const fs::path& pkg)
{
    for (const char* name : filenms) {
        if (!copyin(pkg, name)) {
            complain("could not copy " + (pkg / name).string() + " to " + scratch.path);
            return false;
        }
    }
    return true;
}

// Starts the package's INSTALL.EXE in the scratch: its pid, or -1. Held
// across the fork, so that a signal either ends the run before the child's
// pid is known or is passed on to it. Ctrl-C and Ctrl-\ reach the
// installer (and the shell it starts) from the terminal themselves; while
// it runs they are not this program's business.
pid_t startinstaller(const fs::path& pkg)
{
    std::string prog = (pkg / findentry(pkg.string(), "INSTALL.EXE")).string();
    holdends(true);
    pid_t pid = fork();
    if (pid == 0) {
        defaultends();
        if (fchdir(scratch.fd) == 0) {
            char arg0[] = "INSTALL.EXE";
            char* args[] = {arg0, nullptr};
            execv(prog.c_str(), args);
        }
        complain("could not start " + prog);
        _exit(127);
    }
    if (pid > 0)
        relayto(pid);
    holdends(false);
    if (pid < 0)
        complain("could not start " + prog);
    return pid;
}

// The installer's wait status once it has ended.
int waitinstaller(pid_t pid)
{
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    relayto(0);
    return st;
}

// The installer's end passed on: its status, or the signal that ended it.
int endasinstaller(int st)
{
    if (WIFSIGNALED(st))
        endbysignal(WTERMSIG(st));
    return WIFEXITED(st) ? WEXITSTATUS(st) : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    opennulls();
    cmdline line = progargs(argc, argv, voxinstprog);
    if (std::string extra = extraoperand(line, 0); !extra.empty())
        usageerror(voxinstprog, extra);
    if (line.opts.size() > 1)
        usageerror(voxinstprog, "multiple target directories specified");
    // A file size limit or a closed pipe makes a write fail, reported with
    // status 1; any other signal that ends a process removes the scratch.
    catchends();
    addcleanup(onendsignal);

    fs::path pkg = findpackage(argc > 0 ? argv[0] : nullptr);
    if (pkg.empty())
        return 1;
    if (!line.opts.empty())
        return totarget(pkg, line.opts.front().arg);
    if (!makescratch())
        return 1;
    pid_t pid = copypackage(pkg) ? startinstaller(pkg) : -1;
    if (pid < 0) {
        removecopy();
        return 1;
    }
    int st = waitinstaller(pid);
    removecopy();
    return endasinstaller(st);
}
