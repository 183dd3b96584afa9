// The terminal owner in a forked child on a pseudo-terminal: however the
// child ends, the pty must be back in the mode it was found in, with the
// keys typed but not read dropped.
#include "dos/terminal/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include "dos/processes/process.h"
#include "dos/screen/console.h"
#include "dos/shared/blockhook.h"
#include "dos/terminal/keyboard.h"
#include "dos/terminal/terminalseams.h"
#include "testkit/testpty.h"

namespace {

using testpty::ptychild;
using testpty::restoreseq;
using testpty::runpiped;

std::size_t count(const std::string& s, const std::string& what)
{
    std::size_t n = 0;
    for (auto p = s.find(what); p != std::string::npos; p = s.find(what, p + 1))
        ++n;
    return n;
}

bool cooked(const termios& t) { return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG); }

// Shows the word, then waits until three typed keys are waiting unread
// (the test's deadline ends a wait that never sees them).
void startandwait(const char* word)
{
    coninit();
    textbackground(1);
    clrscr();
    cputs("ready");
    conflush();
    for (int n = 0; n < 3;) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        poll(&p, 1, -1);
        ioctl(STDIN_FILENO, FIONREAD, &n);
        if (n < 3)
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
    const std::vector<endcase> cases = {
        {"SIGTERM", [] { raise(SIGTERM); }, "", SIGTERM, 0},
        {"Ctrl-C",
         [] {
             for (;;)
                 pause();
         },
         "\x03", SIGINT, 0},
        {"Ctrl-backslash",
         [] {
             for (;;)
                 pause();
         },
         "\x1c", SIGQUIT, 0},
        {"SIGHUP", [] { raise(SIGHUP); }, "", 0, 0},
        {"SIGSEGV", [] { raise(SIGSEGV); }, "", SIGSEGV, 0},
        {"SIGBUS", [] { raise(SIGBUS); }, "", SIGBUS, 0},
        {"SIGFPE", [] { raise(SIGFPE); }, "", SIGFPE, 0},
        {"abort", [] { std::abort(); }, "", SIGABRT, 0},
        // noexcept: the test framework would catch it otherwise.
        {"uncaught exception", []() noexcept { fail(); }, "", SIGABRT, 0},
        {"endprog", [] { endprog(3); }, "", 0, 3},
        {"exit", [] { std::exit(0); }, "", 0, 0},
        {"given up twice",
         [] {
             beforeblock(blockon::start);
             beforeblock(blockon::start);
             _exit(4);
         },
         "", 0, 4},
    };
    for (const auto& c : cases) {
        ptychild p([&] {
            startandwait("seen");
            c.act();
        });
        // The mode as the child found it: it starts only once noted.
        ASSERT_TRUE(cooked(p.before)) << c.name;
        ASSERT_TRUE(p.waitscreen("ready")) << c.name << ": " << p.screen.text();
        EXPECT_FALSE(p.mode().c_lflag & ICANON) << c.name << ": raw mode while running";
        EXPECT_TRUE(p.mode().c_lflag & ISIG) << c.name;
        p.type("xyz");
        // Drawn on the alternate screen, which keeps it after the end.
        ASSERT_TRUE(p.until([&] { return p.screen.shows("readyseen", 1); })) << c.name << ": " << p.screen.text();
        if (!c.keys.empty())
            p.type(c.keys);
        ASSERT_TRUE(p.waitend()) << c.name;
        if (c.sig) {
            EXPECT_TRUE(WIFSIGNALED(p.status) && WTERMSIG(p.status) == c.sig) << c.name << " status " << p.status;
        } else {
            EXPECT_TRUE(WIFEXITED(p.status) && WEXITSTATUS(p.status) == c.code) << c.name << " status " << p.status;
        }
        EXPECT_EQ(count(p.out, restoreseq), 1u) << c.name;
        EXPECT_TRUE(!p.screen.alt && p.screen.cursor) << c.name << ": main screen, cursor shown";
        termios after = p.mode();
        EXPECT_EQ(after.c_lflag, p.before.c_lflag) << c.name;
        EXPECT_EQ(after.c_iflag, p.before.c_iflag) << c.name;
        EXPECT_EQ(after.c_oflag, p.before.c_oflag) << c.name;
        EXPECT_EQ(p.pending(), 0) << c.name << ": typed keys spilled";
    }
}

TEST(Terminal, SuspendAndResizeGiveTheScreenBack)
{
    // The program runs as a shell's job would: in a foreground process group
    // of its own whose parent is in the session. (A session leader's group
    // is orphaned, and the kernel does not stop those on Ctrl-Z.) The job
    // starts once it has the terminal: its parent says so on a pipe.
    ptychild p([] {
        int fg[2];
        if (pipe(fg) != 0)
            _exit(101);
        pid_t job = fork();
        if (job == 0) {
            close(fg[1]);
            char b;
            if (read(fg[0], &b, 1) != 1)
                _exit(102);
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
        [[maybe_unused]] ssize_t w = write(fg[1], "go", 1);
        int st = 0;
        waitpid(job, &st, 0);
        _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 100);
    });
    ASSERT_TRUE(p.until([&] { return p.screen.row(1).find('.') != std::string::npos; })) << p.screen.text();
    std::string row = p.screen.row(1);
    ASSERT_EQ(row.rfind("pid=", 0), 0u) << row;
    pid_t job = static_cast<pid_t>(std::stol(row.substr(4)));
    std::string shown = "pid=" + std::to_string(job) + ".";
    // Row 1 is what the job has drawn, and the job waits for a key.
    auto showing = [&](const std::string& what) {
        return p.until([&] {
            if (!p.settled(job))
                return false;
            p.readall();
            return p.screen.alt && p.screen.row(1).rfind(what + ' ', 0) == 0;
        });
    };
    p.type("a");
    ASSERT_TRUE(showing(shown + "a")) << p.screen.text();

    p.type("\x1a");  // Ctrl-Z
    ASSERT_TRUE(p.until([&] { return testpty::procstate(job) == 'T'; }));
    EXPECT_TRUE(cooked(p.mode())) << "stopped with the terminal given back";
    p.readall();
    EXPECT_TRUE(!p.screen.alt && p.screen.cursor) << "main screen, cursor shown";

    // Entering the alternate screen again clears it: what row 1 shows then
    // is the full repaint.
    kill(job, SIGCONT);
    ASSERT_TRUE(showing(shown + "a")) << "a full repaint: " << p.screen.text();
    EXPECT_FALSE(p.mode().c_lflag & ICANON) << "raw mode again";

    p.resize(60, 20);
    ASSERT_TRUE(p.until([&] { return p.screen.shows("This window is 60x20; the screen needs 80x24."); }))
        << p.screen.text();
    p.type("b");  // typed while the notice shows: read, and not acted on
    ASSERT_TRUE(p.until([&] { return p.settled(job); }));
    p.resize(100, 30);
    ASSERT_TRUE(showing(shown + "a")) << p.screen.text();
    EXPECT_FALSE(p.screen.shows("This window is")) << p.screen.text();

    p.type("q");
    ASSERT_TRUE(p.waitend());
    EXPECT_EQ(p.out.find(shown + "ab"), std::string::npos) << testing::PrintToString(p.out);
    EXPECT_TRUE(WIFEXITED(p.status) && WEXITSTATUS(p.status) == 5) << p.status;
    EXPECT_TRUE(cooked(p.mode()));
}

// A window of 24 rows shows the screen while row 25 is blank; a screen that
// writes row 25 gets the notice, keys typed behind it dropped, until the
// window grows or row 25 is blank again.
TEST(Terminal, AWindowOf24RowsShowsTheScreenUntilRow25IsWritten)
{
    const std::string notice = "This window is 80x24; the screen needs 80x25.";
    ptychild p(
        [] {
            coninit();
            textbackground(1);
            clrscr();
            cputs("top ");
            for (;;) {
                int k = getch();
                if (k == 'q')
                    endprog(7);
                if (k == 'w' || k == 'c') {
                    gotoxy(1, 25);
                    cputs(k == 'w' ? "bottom" : "      ");
                    gotoxy(5, 1);
                } else {
                    putch(k);
                }
            }
        },
        24);
    auto showing = [&](const std::string& row1) {
        return p.waitfor(row1) && p.screen.row(1).rfind(row1, 0) == 0 && !p.screen.shows(notice);
    };
    ASSERT_TRUE(showing("top ")) << p.screen.text();
    p.type("a");
    ASSERT_TRUE(showing("top a")) << p.screen.text();
    p.type("w");
    ASSERT_TRUE(p.waitfor(notice)) << p.screen.text();
    EXPECT_TRUE(p.screen.shows("Make it larger, or press Ctrl-C to end the program.")) << p.screen.text();
    p.type("x");  // behind the notice: read and dropped
    ASSERT_TRUE(p.until([&] { return p.settled(); }));
    p.resize(80, 25);
    ASSERT_TRUE(showing("top a ")) << p.screen.text();
    EXPECT_EQ(p.screen.row(25).rfind("bottom", 0), 0u) << p.screen.text();
    p.type("c");
    ASSERT_TRUE(p.until([&] { return p.settled() && p.screen.row(25) == std::string(80, ' '); })) << p.screen.text();
    p.resize(80, 24);
    ASSERT_TRUE(showing("top a ")) << p.screen.text();
    p.type("q");
    ASSERT_TRUE(p.waitend());
    EXPECT_TRUE(WIFEXITED(p.status) && WEXITSTATUS(p.status) == 7) << p.status;
    EXPECT_EQ(p.out.find("top ax"), std::string::npos) << "the key typed behind the notice was acted on";
}

TEST(Terminal, AStartHandsTheTerminalOverAndAFailedOneTakesItBackWithTheScreen)
{
    ptychild p([] {
        coninit();
        cputs("one");
        beforeblock(blockon::start);  // what a program started now would get
        termios t{};
        tcgetattr(STDIN_FILENO, &t);
        const char* gap = (t.c_lflag & ICANON) ? "[cooked]" : "[raw]";
        [[maybe_unused]] ssize_t w = write(STDOUT_FILENO, gap, strlen(gap));
        beforeblock(blockon::startfailed);
        cputs("two");
        getch();
        endprog(6);
    });
    ASSERT_TRUE(p.waitfor("onetwo")) << p.screen.text() << testing::PrintToString(p.out);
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
    p.hangup();
    ASSERT_TRUE(p.waitend());
    EXPECT_TRUE(WIFEXITED(p.status) && WEXITSTATUS(p.status) == 0) << p.status;
}

TEST(Terminal, PipedKeysAreDecodedAndEndOfInputEndsWithStatusZero)
{
    int status = 0;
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
