// The terminal owner: raw mode, the alternate screen, signals, resize and
// suspend. Whatever ends the process, restore() gives the terminal back; it
// runs at most once per take, touches only prebuilt data and async-signal-
// safe calls, so the signal handlers can use it.
#include "dos/terminal/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "dos/processes/failnote.h"
#include "dos/processes/process.h"
#include "dos/processes/signals.h"
#include "dos/screen/console.h"
#include "dos/shared/blockhook.h"
#include "dos/shared/sink.h"
#include "dos/terminal/decoder.h"
#include "dos/terminal/encoder.h"
#include "dos/terminal/keyboard.h"
#include "dos/terminal/terminalseams.h"

// Which back end shows the console: the one state here that the test
// seams read and set back (terminalseams.h).
namespace termstate {
conmode mode = conmode::memory;
}

namespace {

using termstate::mode;
int infd = STDIN_FILENO;
int outfd = STDOUT_FILENO;
termios saved{};
bool havesaved = false;         // terminal mode: saved is the terminal as found
bool wanted = false;            // the program holds the terminal (not released)
std::atomic<bool> held{false};  // raw mode and the alternate screen are ours
static_assert(std::atomic<bool>::is_always_lock_free, "restore() runs in signal handlers");

encstate enc;
decoder dec;
std::string pend;  // bytes for the front of the next frame (beeps)
int escms = 25;

// Bytes queued before the program took the terminal, typed while it was
// cooked: its ICRNL made Enter an LF there, which raw reads as Ctrl+J.
// Counted anew at each take; the queue is flushed at each give-back.
int cookedleft = 0;

int wakepipe[2] = {-1, -1};
volatile sig_atomic_t gotwinch = 0;
volatile sig_atomic_t gotcont = 0;

// CAN first: a signal can land in the middle of a frame, and CAN ends any
// escape sequence the terminal is parsing. The cursor is shown after
// leaving the alternate screen because leaving it does not show the cursor
// on every terminal.
constexpr char restoreseq[] = "\x18\x1b[0m\x1b[?7h\x1b[?1049l\x1b[?25h";
// Autowrap off, so a cell written in column 80 never scrolls the screen.
constexpr char enterseq[] = "\x1b[?1049h\x1b[?7l";

template <typename F>
int retry(F f)
{
    int r;
    do
        r = f();
    while (r < 0 && errno == EINTR);
    return r;
}

void restore()
{
    if (!held.exchange(false))
        return;
    writeall(outfd, restoreseq, sizeof restoreseq - 1);
    if (havesaved) {
        retry([] { return tcsetattr(infd, TCSADRAIN, &saved); });
        // Keys typed but not read would otherwise spill into the shell.
        retry([] { return tcflush(infd, TCIFLUSH); });
    }
}

void wake()
{
    if (wakepipe[1] >= 0) {
        char b = 0;
        [[maybe_unused]] ssize_t w = ::write(wakepipe[1], &b, 1);
    }
}

void handle(int sig, void (*h)(int), int flags);

// Ctrl-Z, and SIGTTIN or SIGTTOU (sent by hand, or for a read or a mode
// change in the background): stopped as by that signal, the terminal given
// back first.
void onstop(int sig)
{
    int e = errno;
    bool had = held.load();
    restore();
    raisedefault(sig);
    // Here again once continued.
    handle(sig, onstop, 0);
    if (had)
        gotcont = 1;
    wake();
    errno = e;
}

void oncont(int)
{
    int e = errno;
    gotcont = 1;
    wake();
    errno = e;
}

void onwinch(int)
{
    int e = errno;
    gotwinch = 1;
    wake();
    errno = e;
}

void onterminate()
{
    restore();
    std::abort();
}

// Every other signal waits while a handler runs, so a second one cannot
// cut a restore short.
void handle(int sig, void (*h)(int), int flags)
{
    struct sigaction sa {};
    sa.sa_handler = h;
    sa.sa_flags = flags;
    sigfillset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

void readsize()
{
    winsize ws{};
    if (isatty(outfd) && ioctl(outfd, TIOCGWINSZ, &ws) == 0)
        encsize(enc, ws.ws_col, ws.ws_row);
    else
        encsize(enc, 0, 0);
}

void take()
{
    // Marked first: a signal from here on finds something to restore.
    held = true;
    if (havesaved) {
        termios raw = saved;
        // No break-to-SIGINT, no parity marks, no stripping of the eighth
        // bit (UTF-8), Enter arrives as CR untranslated, Ctrl-S and Ctrl-Q
        // are keys rather than flow control.
        raw.c_iflag &= ~tcflag_t(BRKINT | INPCK | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
        // Frames go out byte for byte: no LF to CR LF.
        raw.c_oflag &= ~tcflag_t(OPOST);
        // Byte by byte, no echo (getche echoes through the console), no
        // Ctrl-V literal-next. ISIG stays: Ctrl-C ends the program as
        // Ctrl-Break did, Ctrl-Z suspends it, Ctrl-\ quits; the handlers
        // give the terminal back first.
        raw.c_lflag &= ~tcflag_t(ICANON | ECHO | ECHONL | IEXTEN);
        raw.c_cflag &= ~tcflag_t(CSIZE | PARENB);
        raw.c_cflag |= CS8;
        // read() waits for one byte; time-outs come from poll.
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        retry([&] { return tcsetattr(infd, TCSADRAIN, &raw); });
        // Counted once raw, when a line not ended yet is counted too; a key
        // typed since then is one more, and only Ctrl+J would read wrong.
        int queued = 0;
        cookedleft = (saved.c_iflag & ICRNL) && ioctl(infd, FIONREAD, &queued) == 0 ? queued : 0;
    }
    writeall(outfd, enterseq, sizeof enterseq - 1);
    readsize();
}

// Resize and resume, noted by the handlers, acted on here.
void settle()
{
    if (gotcont) {
        gotcont = 0;
        if (wanted)
            take();
    }
    if (gotwinch) {
        gotwinch = 0;
        readsize();
    }
}

void drain()
{
    char b[64];
    while (::read(wakepipe[0], b, sizeof b) > 0) {
    }
}

long long nowms()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

int readbytes(uint8_t* buf, int max, int timeoutms)
{
    long long deadline = timeoutms >= 0 ? nowms() + timeoutms : 0;
    for (;;) {
        if (gotcont || gotwinch) {
            settle();
            conflush();
        }
        int wait = -1;
        if (timeoutms >= 0) {
            long long left = deadline - nowms();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        pollfd p[2] = {{infd, POLLIN, 0}, {wakepipe[0], POLLIN, 0}};
        int r = ::poll(p, 2, wait);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (r == 0)
            return 0;
        if (p[1].revents & POLLIN) {
            drain();
            continue;
        }
        if (p[0].revents & POLLNVAL)
            return -1;
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = ::read(infd, buf, static_cast<std::size_t>(max));
            if (n > 0) {
                for (ssize_t i = 0; i < n && cookedleft > 0; ++i, --cookedleft)
                    if (buf[i] == '\n')
                        buf[i] = '\r';
                return static_cast<int>(n);
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            return -1;  // end of file, EIO or hang-up
        }
    }
}

// A key read while the window-too-small notice shows is dropped: the user
// cannot see the screen it would act on. Piped keys are never typed at the
// notice, so they are all taken.
int termkey()
{
    for (;;) {
        int k = decread(dec, readbytes, escms);
        if (k < 0 || mode != conmode::terminal || !enc.notice)
            return k;
    }
}

// A terminal without a known type (Emacs's shell, a bare console) would
// print the escape sequences as text: the program says so on standard
// error and ends before it writes any.
void refusedumb()
{
    const char* term = std::getenv("TERM");
    std::string_view t = term ? term : "";
    if (term && t != "" && t != "dumb")
        return;
    std::string why = !term ? "TERM is not set" : t.empty() ? "TERM is empty" : "TERM=dumb";
    failnote(
        "this terminal (" + why + ") cannot show the screens; run it in a terminal such as xterm, or pipe the keys in",
        {}, {});
    writenotes();
    std::exit(1);
}

// Registered below the terminal: a key wait, a file, an end or a start.
bool onblock(blockon what);

void onbeep()
{
    if (mode != conmode::memory)
        pend += '\a';
}

}  // namespace

void coninit()
{
    if (mode != conmode::memory)
        return;
    opennulls();
    encenv(enc);
    escms = escdelay();
    dec = decoder{};
    if (isatty(infd) && tcgetattr(infd, &saved) == 0) {
        refusedumb();
        mode = conmode::terminal;
        havesaved = true;
        if (!isatty(outfd)) {
            int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
            outfd = fd >= 0 ? fd : infd;
        }
    } else {
        mode = conmode::pipe;
        havesaved = false;
    }
    // Typed, LF is Ctrl+J; in keys from a file it ends a line as Enter.
    dec.ctrlj = mode == conmode::terminal;
    if (pipe2(wakepipe, O_CLOEXEC | O_NONBLOCK) != 0)
        wakepipe[0] = wakepipe[1] = -1;

    // A hang-up ends input: the program ends as at end of file.
    addcleanup(restore);
    hangupexits(true);
    catchends();
    for (int s : {SIGTSTP, SIGTTIN, SIGTTOU})
        handle(s, onstop, 0);
    handle(SIGCONT, oncont, SA_RESTART);
    handle(SIGWINCH, onwinch, SA_RESTART);
    std::set_terminate(onterminate);
    std::atexit(restore);

    setbeephook(onbeep);
    setkeysource(termkey);
    setblockhook(onblock);
    wanted = true;
    take();
}

void conflush()
{
    if (mode == conmode::memory)
        return;
    settle();
    if (!held) {
        pend.clear();
        return;
    }
    std::string out;
    out.swap(pend);
    encframe(enc, screen(), cursorcol(), cursorrow(), cursorvisible(), out);
    if (!out.empty())
        writeall(outfd, out.data(), out.size());
}

namespace {

// Gives the terminal back (before another program has it), what has been
// drawn shown first.
void release()
{
    if (mode == conmode::memory)
        return;
    conflush();
    wanted = false;
    restore();
}

// Takes it again: the other program could not be started.
void resume()
{
    if (mode == conmode::memory || wanted)
        return;
    wanted = true;
    take();
    conflush();
}

bool onblock(blockon what)
{
    switch (what) {
        case blockon::key:
        case blockon::file:
            conflush();
            break;
        case blockon::end:
        case blockon::start:
            release();
            break;
        case blockon::startfailed:
            resume();
            break;
    }
    return mode == conmode::terminal;
}

}  // namespace
