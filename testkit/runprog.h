// A built program run to its end with its keys on a pipe or from a file,
// its standard error kept, for the tests that read what a run leaves on
// standard error: in a directory of the test's, under a file size or
// descriptor limit, or as another user.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit/files.h"
#include "testkit/stranger.h"

namespace testkit {

// How the program is run: what it is given, where, under which limits.
struct runsetup {
    std::string bin;
    std::vector<std::string> args;
    std::string dir;                              // where it runs; empty: the test's current directory
    std::string keys;                             // written to its standard input through a pipe...
    std::string keysfile;                         // ...or its standard input is this file (neither: /dev/null)
    std::string outfile;                          // its standard output; empty: /dev/null
    std::string errfile;                          // its standard error, made anew; empty: the pipe below
    std::optional<std::vector<std::string>> env;  // unset: the test's own
    bool asnobody = false;                        // as uid 65534 when the test runs as root
    long fsize = -1;                              // RLIMIT_FSIZE when not negative
    bool ignorexfsz = false;                      // SIGXFSZ ignored from the start, so writes past fsize fail
    long nofile = -1;                             // RLIMIT_NOFILE when not negative
};

struct runresult {
    int status = -1;       // the wait status
    std::string err;       // through a pipe, which no file size limit applies to; or errfile's bytes
    bool skipped = false;  // could not become nobody, or enter dir
};

inline void setlimit(int which, long n)
{
    rlimit lim{static_cast<rlim_t>(n), static_cast<rlim_t>(n)};
    setrlimit(which, &lim);
}

inline runresult runprog(const runsetup& s)
{
    runresult r;
    int in[2], err[2];
    std::vector<std::string> env = s.env.value_or(std::vector<std::string>{});
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // As the stranger, a copy of the program where the stranger can reach it.
    bool stranger = s.asnobody && geteuid() == 0;
    std::optional<strangercopy> copy;
    if (stranger)
        copy.emplace(s.bin);
    const std::string& bin = stranger ? copy->path : s.bin;
    if (bin.empty()) {
        r.skipped = true;
        return r;
    }
    std::vector<char*> argv{const_cast<char*>(bin.c_str())};
    if (pipe(in) != 0 || pipe(err) != 0)
        return r;
    for (const auto& a : s.args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (stranger && !becomestranger())
            _exit(77);
        if (!s.dir.empty() && chdir(s.dir.c_str()) != 0)
            _exit(77);
        if (s.ignorexfsz)
            signal(SIGXFSZ, SIG_IGN);
        if (s.fsize >= 0)
            setlimit(RLIMIT_FSIZE, s.fsize);
        if (s.nofile >= 0)
            setlimit(RLIMIT_NOFILE, s.nofile);
        int keysin = !s.keysfile.empty() ? open(s.keysfile.c_str(), O_RDONLY)
                     : s.keys.empty()    ? open("/dev/null", O_RDONLY)
                                         : in[0];
        int out = s.outfile.empty() ? open("/dev/null", O_WRONLY)
                                    : open(s.outfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int errto = s.errfile.empty() ? err[1] : open(s.errfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(keysin, 0);
        dup2(out, 1);
        dup2(errto, 2);
        for (int fd : {in[0], in[1], err[0], err[1], out, keysin, errto})
            if (fd > 2)
                close(fd);
        if (s.env)
            execve(bin.c_str(), argv.data(), envp.data());
        else
            execv(bin.c_str(), argv.data());
        _exit(121);
    }
    close(in[0]);
    close(err[1]);
    if (!s.keys.empty() && s.keysfile.empty() &&
        write(in[1], s.keys.data(), s.keys.size()) != static_cast<ssize_t>(s.keys.size()))
        ADD_FAILURE() << "keys not written";
    close(in[1]);
    char buf[4096];
    for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;)
        r.err.append(buf, static_cast<std::size_t>(n));
    close(err[0]);
    waitpid(pid, &r.status, 0);
    if (!s.errfile.empty())
        r.err = readfile(s.errfile);
    r.skipped = WIFEXITED(r.status) && WEXITSTATUS(r.status) == 77;
    return r;
}

}  // namespace testkit
