// For the tests that run a child on a fresh pseudo-terminal, or with its
// keys on a pipe: a forked function or a built program. The child starts
// only once the test has noted the terminal's mode (it waits on a pipe
// until then). What it writes goes through the terminal model of
// testkit/vscreen.h, so that a test waits for the screen as it ends up,
// never for an order of bytes; deadlines only bound a wait that fails.
#pragma once

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "testkit/files.h"
#include "testkit/vscreen.h"

namespace testpty {

// How long a wait may take before the test fails: long, so that a loaded
// machine never fails a test that would pass.
constexpr int patience = 30000;

inline long long nowms()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The TERM the children get, whatever the tests were started with: one
// that shows the screens.
constexpr const char* term = "xterm-256color";

// What the terminal owner writes when it gives the terminal back.
inline const std::string restoreseq = "\x18\x1b[0m\x1b[?7h\x1b[?1049l\x1b[?25h";

inline std::string procfile(pid_t pid, const char* name)
{
    return testkit::readfile("/proc/" + std::to_string(pid) + "/" + name);
}

// The state letter of a process: 'S' asleep, 'T' stopped, '?' once gone.
inline char procstate(pid_t pid)
{
    std::string s = procfile(pid, "stat");
    auto p = s.rfind(')');
    return p == std::string::npos || p + 2 >= s.size() ? '?' : s[p + 2];
}

// Asleep in poll or select: a program waiting for a key. Where the kernel
// does not tell where a process sleeps, any sleep counts.
inline bool inpoll(pid_t pid)
{
    if (procstate(pid) != 'S')
        return false;
    std::string w = procfile(pid, "wchan");
    return w.empty() || w == "0" || w.find("poll") != std::string::npos || w.find("select") != std::string::npos;
}

using testkit::vscreen;

// Runs body in a forked child with keys on its standard input and its
// standard output on a pipe (the console's pipe back end, or a command
// whose output a test reads): what it wrote, and its wait status in status.
// The child ends with status 99 if body returns.
inline std::string runpiped(const std::string& keys, int& status, const std::function<void()>& body)
{
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        body();
        _exit(99);
    }
    close(in[0]);
    close(out[1]);
    EXPECT_EQ(write(in[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    close(in[1]);
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
        got.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    waitpid(pid, &status, 0);
    return got;
}

// A child on a fresh pseudo-terminal of 80x25 (or, for a program, with its
// keys on a pipe and its output to /dev/null). The test keeps the terminal
// open too, to read its mode after the child has gone; its close of the
// master is the hang-up.
struct ptychild {
    pid_t pid = -1;
    int master = -1, slave = -1;  // pty
    int keys = -1;                // pipe: the write end of standard input
    termios before{};             // the mode the child found
    std::string out;              // the bytes written to the terminal so far
    vscreen screen;               // what they show
    int status = -1;
    rusage ru{};
    bool done = false;

    ptychild(const ptychild&) = delete;
    ptychild& operator=(const ptychild&) = delete;

    // body runs in the forked child, with TERM set to term, on a pty of 80
    // columns and rows rows; the child ends with status 99 if body returns.
    explicit ptychild(const std::function<void()>& body, int rows = 25) { start(body, true, rows); }

    // A built program started in dir with the given environment, and a
    // TERM that shows the screens unless the environment names one; on a
    // pty of 80 columns and rows rows.
    ptychild(const std::string& bin, const std::string& dir, std::vector<std::string> env, bool pty, int rows = 25)
    {
        env.push_back("LC_ALL=C.UTF-8");
        if (std::none_of(env.begin(), env.end(), [](const std::string& e) { return e.rfind("TERM=", 0) == 0; }))
            env.push_back("TERM=" + std::string(term));
        for (const char* v : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
            if (const char* val = std::getenv(v))
                env.push_back(std::string(v) + "=" + val);
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(bin.c_str()), nullptr};
        start(
            [&] {
                if (chdir(dir.c_str()) != 0)
                    _exit(120);
                execve(bin.c_str(), argv, envp.data());
                _exit(121);
            },
            pty, rows);
    }

    ~ptychild()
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
    void resize(int cols, int rows)
    {
        winsize ws{};
        ws.ws_col = static_cast<unsigned short>(cols);
        ws.ws_row = static_cast<unsigned short>(rows);
        ioctl(master, TIOCSWINSZ, &ws);
        screen.resize(cols, rows);
    }

    // Takes what the child wrote, waiting up to waitms for it; true when
    // something came. (The poll also moves bytes still on their way
    // through the pty into what a read gets.)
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
        screen.feed(std::string(buf, static_cast<std::size_t>(n)));
        return true;
    }
    void readall()
    {
        while (drain(0)) {
        }
    }

    bool reaped()
    {
        if (!done && wait4(pid, &status, WNOHANG, &ru) == pid)
            done = true;
        return done;
    }

    // Keys typed and not read yet by the child.
    int pending() const
    {
        int fd = slave >= 0 ? slave : keys;
        if (fd < 0)
            return 0;
        // The poll hands the keys still on their way to the terminal's
        // input queue, which FIONREAD counts.
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 0);
        int n = 0;
        ioctl(fd, FIONREAD, &n);
        return n;
    }

    // Every key typed read, and who (the child itself by default) asleep
    // waiting for the next one.
    bool settled(pid_t who = 0) const { return pending() == 0 && inpoll(who ? who : pid); }

    // Reads the output until pred holds; false if the child ended or ms
    // passed first.
    bool until(const std::function<bool()>& pred, int ms = patience)
    {
        long long end = nowms() + ms;
        for (;;) {
            readall();
            if (pred())
                return true;
            if (reaped()) {
                readall();
                return pred();
            }
            if (nowms() >= end)
                return false;
            if (!drain(5) && master < 0) {
                timespec t{0, 1000000};
                nanosleep(&t, nullptr);
            }
        }
    }

    // Until the screen shows text.
    bool waitscreen(const std::string& text, int ms = patience)
    {
        return until([&] { return screen.shows(text); }, ms);
    }

    // Until the child waits for a key with every key typed so far read and
    // the screen showing text: a dialog waiting.
    bool waitfor(const std::string& text, int ms = patience)
    {
        return until(
            [&] {
                if (!settled())
                    return false;
                readall();  // all it wrote before it went to sleep
                return screen.shows(text);
            },
            ms);
    }

    // Until the child has ended; false if ms passed first.
    bool waitend(int ms = patience)
    {
        return until([&] { return done; }, ms);
    }

    termios mode() const
    {
        termios t{};
        tcgetattr(slave, &t);
        return t;
    }

private:
    void start(const std::function<void()>& body, bool pty, int rows = 25)
    {
        int in[2] = {-1, -1}, gate[2] = {-1, -1};
        if (pipe2(gate, O_CLOEXEC) != 0)
            return;
        if (pty) {
            winsize ws{};
            ws.ws_row = static_cast<unsigned short>(rows);
            ws.ws_col = 80;
            screen.resize(80, rows);
            if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0)
                return;
            fcntl(master, F_SETFD, FD_CLOEXEC);
            fcntl(slave, F_SETFD, FD_CLOEXEC);
        } else if (pipe2(in, O_CLOEXEC) != 0) {
            return;
        }
        pid = fork();
        if (pid == 0) {
            rlimit none{0, 0};
            setrlimit(RLIMIT_CORE, &none);  // SIGQUIT and the crashes would dump core
            close(gate[1]);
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
                close(null);
                close(in[0]);
                close(in[1]);
            }
            if (pty)
                setenv("TERM", term, 1);
            // Not a step before the test has noted the terminal's mode.
            char b;
            while (read(gate[0], &b, 1) < 0 && errno == EINTR) {
            }
            body();
            _exit(99);
        }
        close(gate[0]);
        if (pty) {
            tcgetattr(slave, &before);
        } else {
            close(in[0]);
            keys = in[1];
        }
        close(gate[1]);  // the child goes on
    }
};

// Where two screens differ in rows 1 to rows: character, colours or blink
// of a cell, or the cursor; empty when they do not.
inline std::string rowsdiffer(const vscreen& a, const vscreen& b, int rows)
{
    for (int y = 1; y <= rows; ++y)
        for (int x = 1; x <= 80; ++x) {
            const auto &u = a.at(x, y), &v = b.at(x, y);
            if (u.ch != v.ch || u.fg != v.fg || u.bg != v.bg || u.blink != v.blink)
                return "cell " + std::to_string(x) + "," + std::to_string(y) + ": '" + u.ch + "' and '" + v.ch + "'";
        }
    if (a.cursor != b.cursor || (a.cursor && (a.x != b.x || a.y != b.y)))
        return "the cursor";
    return {};
}

// One dialog of a walk through a program: the keys that bring it, and
// what it shows once it waits.
struct step {
    std::string keys, text;
};

// Types each step's keys once the dialog before waits (the first step's
// keys should be none: keys typed before the program has set raw mode
// would go through the line discipline); the screen at each dialog as it
// waits. Fewer screens than steps when one never showed.
inline std::vector<vscreen> walk(ptychild& p, const std::vector<step>& steps)
{
    std::vector<vscreen> seen;
    for (const auto& s : steps) {
        if (!s.keys.empty())
            p.type(s.keys);
        if (!p.waitfor(s.text)) {
            ADD_FAILURE() << "\"" << s.text << "\" never showed:\n" << p.screen.text();
            break;
        }
        seen.push_back(p.screen);
    }
    return seen;
}

// The dialogs of one walk on a pty of 25 or 24 rows: none shows the window
// notice; at 25 rows row 25 stays blank, at 24 rows 1-24 are at25's cell for
// cell. The walk at 25 rows comes first, to give at25.
inline void checkrows(const std::vector<step>& steps, const std::vector<vscreen>& seen, int rows,
                      const std::vector<vscreen>& at25)
{
    ASSERT_EQ(seen.size(), steps.size());
    ASSERT_TRUE(rows == 25 || at25.size() == steps.size());
    for (std::size_t k = 0; k < steps.size(); ++k) {
        EXPECT_FALSE(seen[k].shows("This window is")) << steps[k].text << ":\n" << seen[k].text();
        if (rows == 25)
            EXPECT_EQ(seen[k].row(25), std::string(80, ' ')) << steps[k].text;
        else
            EXPECT_EQ(rowsdiffer(at25[k], seen[k], 24), "") << steps[k].text << ":\n" << seen[k].text();
    }
}

// A built program started in dir on a terminal whose TERM is term (nullptr:
// unset): what it wrote to the terminal and to standard error (a pipe), and
// how it ended.
struct termrun {
    std::string out, err;
    int status = -1;
    bool modekept = false;  // the terminal's modes as the program found them
};

inline termrun runwithterm(const std::string& bin, const std::string& dir, const char* term)
{
    termrun r;
    int errs[2];
    if (pipe2(errs, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe";
        return r;
    }
    std::string path = "PATH=/usr/bin:/bin", locale = "LC_ALL=C.UTF-8", t = std::string("TERM=") + (term ? term : "");
    std::vector<char*> envp = {path.data(), locale.data()};
    if (term)
        envp.push_back(t.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(bin.c_str()), nullptr};
    ptychild p([&] {
        dup2(errs[1], STDERR_FILENO);
        if (chdir(dir.c_str()) != 0)
            _exit(120);
        execve(bin.c_str(), argv, envp.data());
        _exit(121);
    });
    close(errs[1]);
    if (!p.waitend()) {
        ADD_FAILURE() << bin << " did not end";
        kill(p.pid, SIGKILL);  // and with it its end of the pipe
        p.waitend();
    }
    char buf[4096];
    for (ssize_t n; (n = read(errs[0], buf, sizeof buf)) > 0;)
        r.err.append(buf, static_cast<std::size_t>(n));
    close(errs[0]);
    p.readall();
    r.out = p.out;
    r.status = p.status;
    termios now = p.mode();
    r.modekept = now.c_lflag == p.before.c_lflag && now.c_iflag == p.before.c_iflag &&
                 now.c_oflag == p.before.c_oflag && now.c_cflag == p.before.c_cflag;
    return r;
}

}  // namespace testpty
