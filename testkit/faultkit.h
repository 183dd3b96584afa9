// For the fault tests: the built programs run as child processes on a pipe
// or a pseudo-terminal (testkit/testpty.h), with their CPU time; a flow run in a
// forked child under a file size limit; snapshots of a directory to show
// that nothing on disk changed.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "dos/processes/processseams.h"
#include "dos/screen/console.h"
#include "dos/seams/resetseams.h"
#include "testkit/files.h"
#include "testkit/testpty.h"

namespace faultkit {

using testpty::nowms;
using testpty::restoreseq;
// A built program on a pseudo-terminal or with its keys on a pipe.
using proc = testpty::ptychild;

// Every entry of dir, recursively: its kind and, for a file, its bytes.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& dir = ".")
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> m;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        std::string name = fs::relative(e.path(), dir).string();
        auto st = e.symlink_status();
        if (fs::is_symlink(st)) {
            m[name] = "link " + fs::read_symlink(e.path()).string();
        } else if (fs::is_regular_file(st)) {
            m[name] = "file " + testkit::readfile(e.path());
        } else {
            m[name] = "kind " + std::to_string(static_cast<int>(st.type())) + " mode " +
                      std::to_string(static_cast<unsigned>(st.permissions()));
        }
    }
    return m;
}

inline double cpusecs(const rusage& ru)
{
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

inline bool samemode(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

// Sends sig to a program waiting on the pty and checks how it ended: a
// hang-up ends it with status 0, the others by the signal itself, and
// either way the terminal is given back as it was found.
inline void expectsignalend(proc& p, int sig)
{
    std::size_t mark = p.out.size();
    kill(p.pid, sig);
    ASSERT_TRUE(p.waitend());
    if (sig == SIGHUP)
        EXPECT_TRUE(WIFEXITED(p.status) && WEXITSTATUS(p.status) == 0) << p.status;
    else
        EXPECT_TRUE(WIFSIGNALED(p.status) && WTERMSIG(p.status) == sig) << p.status;
    EXPECT_NE(p.out.substr(mark).find(restoreseq), std::string::npos) << "terminal given back";
    EXPECT_TRUE(!p.screen.alt && p.screen.cursor) << "main screen, cursor shown";
    EXPECT_TRUE(samemode(p.mode(), p.before)) << "terminal mode as found";
}

// The figure the test command collects: one line per test.
inline void injected(std::size_t n) { std::printf("faults injected: %zu\n", n); }

struct childrun {
    int status = -1;     // the raw wait status
    std::string screen;  // the memory console's rows when the flow ended
};

// Runs f on the memory console, its ends and starts kept in the process
// (processseams.h), in a forked child, its file size limited to
// fsize bytes when fsize >= 0 (writes past it fail with EFBIG, as on a full
// disk). The child's exit status is the program's, 125 when f returned.
inline childrun inchild(const std::function<void()>& f, long fsize = -1)
{
    int p[2];
    childrun r;
    if (pipe(p) != 0)
        return r;
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        if (fsize >= 0) {
            signal(SIGXFSZ, SIG_IGN);
            rlimit lim{static_cast<rlim_t>(fsize), static_cast<rlim_t>(fsize)};
            setrlimit(RLIMIT_FSIZE, &lim);
        }
        resetseams();
        int code = 125;
        try {
            f();
        } catch (const programend& e) {
            code = e.status;
        }
        std::string s;
        for (int y = 1; y <= scrrows; ++y)
            s += rowtext(y) + "\n";
        for (std::size_t done = 0; done < s.size();) {
            ssize_t n = write(p[1], s.data() + done, s.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        _exit(code);
    }
    close(p[1]);
    char buf[4096];
    for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;)
        r.screen.append(buf, static_cast<std::size_t>(n));
    close(p[0]);
    waitpid(pid, &r.status, 0);
    return r;
}

}  // namespace faultkit
