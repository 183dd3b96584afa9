// The terminal owner in a forked child on a pseudo-terminal: however the
// child ends, the pty must be back in the mode it was found in, with the
// keys typed but not read dropped.
#include "dos/terminal.h"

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

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include "dos/console.h"
#include "dos/keyboard.h"
#include "dos/process.h"

namespace {

// What the terminal must receive when it is given back: CAN cancels an escape sequence cut off
// halfway, then attributes are reset, line wrap turned on, the alternate screen left and the
// cursor shown. The tests search for it as one string, so the order matters.
const std::string restoreseq = "\x18\x1b[0m\x1b[?7h\x1b[?1049l\x1b[?25h";

long long nowms()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The search goes on one byte after each hit, so overlapping hits count too: "aa" is found twice
// in "aaa".
std::size_t count(const std::string& s, const std::string& what)
{
    std::size_t n = 0;
    for (auto p = s.find(what); p != std::string::npos; p = s.find(what, p + 1))
        ++n;
    return n;
}

// A child on a fresh pty. The parent keeps the slave open too, to read its
// mode after the child has gone.
struct ptychild {
    int master = -1, slave = -1;
    pid_t pid = -1;
    std::string out;  // everything the child wrote
    int status = 0;
    // Set once waitpid has reaped the child. From then on the pid may belong to another process,
    // so the destructor no longer signals it.
    bool done = false;

    explicit ptychild(const std::function<void()>& body)
    {
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        // The child becomes a session leader with the pty as its controlling terminal, which is
        // what turns typed control keys into signals and a closed master into a hang-up.
        pid = forkpty(&master, nullptr, nullptr, &ws);
        if (pid == 0) {
            rlimit none{0, 0};
            setrlimit(RLIMIT_CORE, &none);  // SIGQUIT and the crashes would dump core
            body();
            // Reached only if the body returns; 99 matches no expected status. _exit keeps the
            // forked copy of the test program from running its exit handlers.
            _exit(99);
        }
        // Without this descriptor, poll on the master would keep reporting a hang-up after the
        // child's end, and readuntil would never get to its waitpid. O_NOCTTY keeps the pty from
        // becoming the test's own controlling terminal.
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    }
    ~ptychild()
    {
        if (!done && pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        close(master);
        close(slave);
    }

    // Reads output until pred holds or the child has ended; false on timeout.
    bool readuntil(const std::function<bool()>& pred, int ms = 10000)
    {
        long long end = nowms() + ms;
        while (!pred()) {
            if (nowms() > end)
                return false;
            pollfd p{master, POLLIN, 0};
            // Output is taken first; only when 20 ms bring none is the child asked for. waitpid
            // does not block here, so the deadline above stays in force.
            if (poll(&p, 1, 20) > 0) {
                char buf[4096];
                ssize_t n = read(master, buf, sizeof buf);
                if (n > 0)
                    out.append(buf, static_cast<std::size_t>(n));
            } else if (!done) {
                int st;
                if (waitpid(pid, &st, WNOHANG) == pid) {
                    status = st;
                    done = true;
                }
            } else {
                return pred();
            }
        }
        return true;
    }
    // Searches everything in out, old output included; to wait for the same text a second time,
    // clear out first.
    bool waitfor(const std::string& s) { return readuntil([&] { return out.find(s) != std::string::npos; }); }
    bool waitend() { return readuntil([&] { return done; }); }
    void type(const std::string& s) { ASSERT_EQ(write(master, s.data(), s.size()), static_cast<ssize_t>(s.size())); }

    termios mode() const
    {
        termios t{};
        tcgetattr(slave, &t);
        return t;
    }
    int pending() const
    {
        int n = -1;
        ioctl(slave, FIONREAD, &n);
        return n;
    }
};

bool cooked(const termios& t) { return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG); }

// Shows the word, then waits until three typed keys are waiting unread.
void startandwait(const char* word)
{
    coninit();
    textbackground(1);
    clrscr();
    cputs("ready");
    conflush();
    long long end = nowms() + 10000;
    for (int n = 0; n < 3 && nowms() < end;) {
        // Counts the waiting bytes without taking them, and in raw mode they count without a
        // newline. Reading them here would leave nothing unread for the end to drop.
        ioctl(STDIN_FILENO, FIONREAD, &n);
        usleep(1000);
    }
    cputs(word);
    conflush();
}

void fail() { throw std::runtime_error("no handler"); }

struct endcase {
    const char* name;
    std::function<void()> act;  // in the child, after the keys are waiting
    std::string keys;           // typed by the parent then; empty for none
    int sig;                    // the signal the child dies of, or 0
    int code;                   // else its exit status
};

TEST(Terminal, EveryWayOutRestoresTheTerminalOnceAndDropsUnreadKeys)
{
    // In the two Ctrl cases the child only pauses; the byte the parent types becomes the signal in
    // the pty itself. A hang-up counts as an ordinary end with status 0, while the other signals
    // must still show as the cause of death.
    const std::vector<endcase> cases = {
        {"SIGTERM", [] { raise(SIGTERM); }, "", SIGTERM, 0},
        {"Ctrl-C", [] { for (;;) pause(); }, "\x03", SIGINT, 0},
        {"Ctrl-backslash", [] { for (;;) pause(); }, "\x1c", SIGQUIT, 0},
        {"SIGHUP", [] { raise(SIGHUP); }, "", 0, 0},
        {"SIGSEGV", [] { raise(SIGSEGV); }, "", SIGSEGV, 0},
        {"SIGBUS", [] { raise(SIGBUS); }, "", SIGBUS, 0},
        {"SIGFPE", [] { raise(SIGFPE); }, "", SIGFPE, 0},
        {"abort", [] { std::abort(); }, "", SIGABRT, 0},
        // noexcept: the test framework would catch it otherwise.
        {"uncaught exception", []() noexcept { fail(); }, "", SIGABRT, 0},
        {"endprog", [] { endprog(3); }, "", 0, 3},
        {"exit", [] { std::exit(0); }, "", 0, 0},
        {"released twice", [] { conrelease(); conrelease(); _exit(4); }, "", 0, 4},
    };
    for (const auto& c : cases) {
        ptychild p([&] {
            startandwait("seen");
            c.act();
        });
        termios before = p.mode();
        ASSERT_TRUE(cooked(before));
        ASSERT_TRUE(p.waitfor("ready")) << c.name << ": " << p.out;
        EXPECT_FALSE(p.mode().c_lflag & ICANON) << c.name << ": raw mode while running";
        EXPECT_TRUE(p.mode().c_lflag & ISIG) << c.name;
        p.type("xyz");
        ASSERT_TRUE(p.waitfor("seen")) << c.name;
        if (!c.keys.empty())
            p.type(c.keys);
        ASSERT_TRUE(p.waitend()) << c.name;
        if (c.sig) {
            EXPECT_TRUE(WIFSIGNALED(p.status) && WTERMSIG(p.status) == c.sig) << c.name << " status " << p.status;
        } else {
            EXPECT_TRUE(WIFEXITED(p.status) && WEXITSTATUS(p.status) == c.code) << c.name << " status " << p.status;
        }
        std::string tail = p.out.substr(p.out.find("seen"));
        // Counting starts at the word shown just before the end. Zero would mean the terminal was
        // not restored, two that it was restored twice on the way out.
        EXPECT_EQ(count(tail, restoreseq), 1u) << c.name;
        termios after = p.mode();
        EXPECT_EQ(after.c_lflag, before.c_lflag) << c.name;
        EXPECT_EQ(after.c_iflag, before.c_iflag) << c.name;
        EXPECT_EQ(after.c_oflag, before.c_oflag) << c.name;
        EXPECT_EQ(p.pending(), 0) << c.name << ": typed keys spilled";
    }
}

// The state letter of a process in /proc: 'T' when stopped.
char procstate(pid_t pid)
{
    FILE* f = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f)
        return '?';
    char st = '?';
    // Skips the process number and the name in parentheses: "12 (test) T 1" gives T. A failure
    // gives '?', which never equals the 'T' waited for.
    if (fscanf(f, "%*d (%*[^)]) %c", &st) != 1)
        st = '?';
    fclose(f);
    return st;
}

TEST(Terminal, SuspendAndResizeGiveTheScreenBack)
{
    // The program runs as a shell's job would: in a foreground process group
    // of its own whose parent is in the session. (A session leader's group
    // is orphaned, and the kernel does not stop those on Ctrl-Z.)
    ptychild p([] {
        pid_t job = fork();
        if (job == 0) {
            // Done here and again in the parent after the fork, so that the group exists whichever
            // process runs first. The loop then waits to be in the foreground, since a background
            // process that changes the terminal mode is stopped by SIGTTOU.
            setpgid(0, 0);
            while (tcgetpgrp(STDIN_FILENO) != getpid())
                usleep(1000);
            coninit();
            textbackground(1);
            clrscr();
            cputs("pid=" + std::to_string(getpid()) + ".");
            for (;;) {
                int k = getch();
                if (k == 'q')
                    endprog(5);
                putch(k);
            }
        }
        setpgid(job, job);
        tcsetpgrp(STDIN_FILENO, job);
        int st = 0;
        // Without WUNTRACED this returns when the job ends, not when it is stopped, so the session
        // leader lives through the Ctrl-Z. The job's exit status is then passed on: 5 for
        // endprog(5).
        waitpid(job, &st, 0);
        _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 100);
    });
    ASSERT_TRUE(p.waitfor("."));
    auto at = p.out.find("pid=");
    ASSERT_NE(at, std::string::npos);
    pid_t job = static_cast<pid_t>(std::stol(p.out.substr(at + 4)));
    std::string shown = "pid=" + std::to_string(job) + ".";
    p.out.clear();
    p.type("a");
    ASSERT_TRUE(p.waitfor("a"));

    p.type("\x1a");  // Ctrl-Z
    // The job is a grandchild of the test, so waitpid cannot report its stop; /proc can.
    ASSERT_TRUE(p.readuntil([&] { return procstate(job) == 'T'; }));
    ASSERT_TRUE(p.waitfor(restoreseq));
    EXPECT_TRUE(cooked(p.mode())) << "stopped with the terminal given back";

    p.out.clear();
    kill(job, SIGCONT);
    // The pid text and the "a" were first written at different times, so finding them joined in
    // fresh output means the row was drawn anew.
    ASSERT_TRUE(p.waitfor(shown + "a")) << "a full repaint: " << testing::PrintToString(p.out);
    EXPECT_NE(p.out.find("\x1b[?1049h"), std::string::npos);
    EXPECT_TRUE(p.readuntil([&] { return !(p.mode().c_lflag & ICANON); }, 2000)) << "raw mode again";

    p.out.clear();
    winsize small{};
    small.ws_row = 20;
    small.ws_col = 60;
    // The kernel sends SIGWINCH to the foreground group, here the job. 60 by 20 is less than the
    // 80 by 25 it started with, so the notice replaces the screen; 100 by 30 later brings it back.
    ioctl(p.master, TIOCSWINSZ, &small);
    ASSERT_TRUE(p.waitfor("Please make this window")) << testing::PrintToString(p.out);
    p.type("b");  // typed while the notice shows: read, and not acted on
    ASSERT_TRUE(p.readuntil([&] { return p.pending() == 0; }));
    winsize big{};
    big.ws_row = 30;
    big.ws_col = 100;
    ioctl(p.master, TIOCSWINSZ, &big);
    ASSERT_TRUE(p.waitfor(shown + "a")) << testing::PrintToString(p.out);

    p.type("q");
    ASSERT_TRUE(p.waitend());
    // Had the "b" typed under the notice been acted on, the row would have gone on as "pid=N.ab".
    EXPECT_EQ(p.out.find(shown + "ab"), std::string::npos) << testing::PrintToString(p.out);
    EXPECT_TRUE(WIFEXITED(p.status) && WEXITSTATUS(p.status) == 5) << p.status;
    EXPECT_TRUE(cooked(p.mode()));
}

TEST(Terminal, ReleaseHandsTheTerminalOverAndResumeTakesItBackWithTheScreen)
{
    ptychild p([] {
        coninit();
        cputs("one");
        conrelease();  // what a child program started now would get
        termios t{};
        tcgetattr(STDIN_FILENO, &t);
        const char* gap = (t.c_lflag & ICANON) ? "[cooked]" : "[raw]";
        // Written straight to the terminal, past the console, so that its place in the output
        // shows what the mode was between release and resume.
        [[maybe_unused]] ssize_t w = write(STDOUT_FILENO, gap, strlen(gap));
        conresume();
        cputs("two");
        getch();
        endprog(6);
    });
    ASSERT_TRUE(p.waitfor("two")) << testing::PrintToString(p.out);
    // The search for the alternate screen starts at the marker, since the first entry writes the
    // same sequence before it. The expected order is "one", restore, "[cooked]", alternate screen,
    // "one", "two".
    auto gone = p.out.find(restoreseq), gap = p.out.find("[cooked]"), back = p.out.find("\x1b[?1049h", gap);
    ASSERT_NE(gap, std::string::npos) << testing::PrintToString(p.out);
    EXPECT_LT(p.out.find("one"), gone);
    EXPECT_LT(gone, gap);
    ASSERT_NE(back, std::string::npos);
    auto again = p.out.find("one", back);
    EXPECT_NE(again, std::string::npos) << "the screen redrawn whole";
    EXPECT_NE(p.out.find("two", again), std::string::npos);
    EXPECT_FALSE(p.mode().c_lflag & ICANON);
    p.type("x");
    ASSERT_TRUE(p.waitend());
    EXPECT_TRUE(WIFEXITED(p.status) && WEXITSTATUS(p.status) == 6) << p.status;
    EXPECT_TRUE(cooked(p.mode()));
}

TEST(Terminal, EndOfInputOnTheTerminalEndsTheProgramWithStatusZero)
{
    ptychild p([] {
        coninit();
        cputs("ready");
        for (;;)
            getch();
    });
    ASSERT_TRUE(p.waitfor("ready"));
    p.type("\x04");  // not end of input in raw mode: just a key
    close(p.slave);
    p.slave = -1;
    // The pty hangs up when its last master is closed. SIGHUP and the end of input both stand for
    // an ordinary end with status 0.
    close(p.master);  // the hang-up
    p.master = -1;
    int st = 0;
    long long end = nowms() + 10000;
    while (waitpid(p.pid, &st, WNOHANG) != p.pid && nowms() < end)
        usleep(1000);
    p.done = true;
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
}

// The pipe back end: keys from a pipe, the screen to standard output.
std::string runpiped(const std::string& keys, int& status, const std::function<void()>& body)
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
    // The whole script is written before any output is read, so it has to be short enough for the
    // pipe to hold.
    EXPECT_EQ(write(in[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    close(in[1]);
    std::string got;
    char buf[4096];
    // Ends when the child's copies of out[1] are gone, which is why the parent closed its own
    // above. waitpid comes after, since a child blocked on a full pipe would never exit.
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
        got.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    waitpid(pid, &status, 0);
    return got;
}

TEST(Terminal, PipedKeysAreDecodedAndEndOfInputEndsWithStatusZero)
{
    int status = 0;
    // The left arrow arrives as 0 and then scanleft and is shown as L; the last ESC, with nothing
    // after it, must count as the Escape key, 27, shown as E. Hence "abLcE". The loop has no exit:
    // getch ends the program when the keys run out.
    std::string got = runpiped("ab\x1b[Dc\x1b", status, [] {
        coninit();
        if (currentmode() != conmode::pipe)
            _exit(98);
        beep();
        for (;;) {
            int k = getch();
            if (k == 0)
                k = getch() == scanleft ? 'L' : '?';
            else if (k == 27)
                k = 'E';
            putch(k);
        }
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(got.find("abLcE"), std::string::npos) << testing::PrintToString(got);
    EXPECT_EQ(std::count(got.begin(), got.end(), '\a'), 1) << "the beep reaches the terminal";
    EXPECT_EQ(got.find("\x1b[?1049h"), 0u);
    EXPECT_EQ(got.rfind(restoreseq), got.size() - restoreseq.size());
}

}  // namespace
