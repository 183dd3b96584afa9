// For the fault tests: the built programs run as child processes on a pipe
// or a pseudo-terminal, waited for with deadlines, with their CPU time; a
// flow run in a forked child under a file size limit; snapshots of a
// directory to show that nothing on disk changed.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "dos/console.h"
#include "dos/process.h"
#include "dos/terminal.h"

namespace faultkit {

inline long long nowms()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// What the terminal owner writes when it gives the terminal back.
inline const std::string restoreseq = "\x18\x1b[0m\x1b[?7h\x1b[?1049l\x1b[?25h";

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
            std::ifstream in(e.path(), std::ios::binary);
            m[name] = "file " + std::string(std::istreambuf_iterator<char>(in), {});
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

// A built program started in dir with the given environment, its standard
// input a pipe (the keys) or a fresh pseudo-terminal.
struct proc {
    pid_t pid = -1;
    int keys = -1;    // pipe mode: the write end of standard input
    int master = -1;  // pty mode
    int slave = -1;   // pty mode: kept by the test to read the mode
    termios before{};
    std::string out;  // pty output so far
    int status = -1;
    rusage ru{};
    bool done = false;

    proc(const proc&) = delete;
    proc& operator=(const proc&) = delete;

    proc(const std::string& bin, const std::string& dir, std::vector<std::string> env, bool pty)
    {
        int in[2] = {-1, -1};
        if (pty) {
            winsize ws{};
            ws.ws_row = 25;
            ws.ws_col = 80;
            if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0)
                return;
            tcgetattr(slave, &before);
        } else if (pipe2(in, O_CLOEXEC) != 0) {
            return;
        }
        env.push_back("LC_ALL=C.UTF-8");
        for (const char* v : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
            if (const char* val = std::getenv(v))
                env.push_back(std::string(v) + "=" + val);
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            rlimit none{0, 0};
            setrlimit(RLIMIT_CORE, &none);
            if (pty) {
                setsid();
                ioctl(slave, TIOCSCTTY, 0);
                dup2(slave, 0);
                dup2(slave, 1);
                dup2(slave, 2);
                // The master only in the test, so that its close hangs up.
                close(master);
                close(slave);
            } else {
                int null = open("/dev/null", O_WRONLY);
                dup2(in[0], 0);
                dup2(null, 1);
                dup2(null, 2);
            }
            if (chdir(dir.c_str()) != 0)
                _exit(120);
            char* argv[] = {const_cast<char*>(bin.c_str()), nullptr};
            execve(bin.c_str(), argv, envp.data());
            _exit(121);
        }
        if (!pty) {
            close(in[0]);
            keys = in[1];
        }
    }
    ~proc()
    {
        if (!done && pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        for (int fd : {keys, master, slave})
            if (fd >= 0)
                close(fd);
    }

    void type(const std::string& s)
    {
        int fd = keys >= 0 ? keys : master;
        ASSERT_EQ(write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size()));
    }
    void closekeys()
    {
        close(keys);
        keys = -1;
    }
    void hangup()
    {
        close(master);
        master = -1;
    }

    // Takes what the child wrote to the pty; true when something came.
    bool drain(int waitms)
    {
        if (master < 0)
            return false;
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, waitms) <= 0 || !(p.revents & POLLIN))
            return false;
        char buf[8192];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            return false;
        out.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    bool reaped()
    {
        if (!done && wait4(pid, &status, WNOHANG, &ru) == pid)
            done = true;
        return done;
    }

    // Waits until the output holds text and the child sleeps with nothing
    // left to send: it waits for a key.
    bool waitfor(const std::string& text, int ms = 10000)
    {
        long long end = nowms() + ms;
        while (nowms() < end) {
            bool more = drain(5);
            if (!more && out.find(text) != std::string::npos && asleep())
                return true;
            if (!more && reaped())
                return false;
        }
        return false;
    }

    bool asleep() const
    {
        std::ifstream st("/proc/" + std::to_string(pid) + "/stat");
        std::string s((std::istreambuf_iterator<char>(st)), {});
        auto p = s.rfind(')');
        if (p == std::string::npos || p + 2 >= s.size() || s[p + 2] != 'S')
            return false;
        // Where the kernel tells, the sleep is the key wait's poll.
        std::ifstream wc("/proc/" + std::to_string(pid) + "/wchan");
        std::string w((std::istreambuf_iterator<char>(wc)), {});
        return w.empty() || w == "0" || w.find("poll") != std::string::npos || w.find("select") != std::string::npos;
    }

    // Waits for the end within ms; false if it did not come.
    bool waitend(int ms = 10000)
    {
        long long end = nowms() + ms;
        while (!reaped()) {
            if (nowms() >= end)
                return false;
            if (!drain(1)) {
                timespec t{0, 1000000};
                nanosleep(&t, nullptr);
            }
        }
        while (drain(0)) {
        }
        return true;
    }

    termios mode() const
    {
        termios t{};
        tcgetattr(slave, &t);
        return t;
    }
};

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
    EXPECT_TRUE(samemode(p.mode(), p.before)) << "terminal mode as found";
}

// The figure the test command collects: one line per test.
inline void injected(std::size_t n) { std::printf("faults injected: %zu\n", n); }

struct childrun {
    int status = -1;     // the raw wait status
    std::string screen;  // the memory console's rows when the flow ended
};

// Runs f on the memory console in a forked child, its file size limited to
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
        memconsole();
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
