// termdemo in a real terminal (tmux on a private server): the toolkit's
// sample frame and box cell for cell from capture-pane, a field typed with the
// editing keys, and the terminal given back after Esc, SIGTERM and Ctrl-C.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "dos/console.h"
#include "dos/cp437.h"
#include "dos/terminalseams.h"
#include "dos/testpty.h"
#include "toolkit/framelib.h"
#include "toolkit/myboxlib.h"

namespace {

using testpty::nowms;

// Runs argv with env; its standard output and exit status.
std::string run(const std::vector<std::string>& argv, const std::vector<std::string>& env, int* status = nullptr)
{
    int p[2];
    if (pipe(p) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(p[1], STDOUT_FILENO);
        close(p[0]);
        close(p[1]);
        std::vector<char*> a, e;
        for (const auto& s : argv)
            a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        for (const auto& s : env)
            e.push_back(const_cast<char*>(s.c_str()));
        e.push_back(nullptr);
        execve(a[0], a.data(), e.data());
        _exit(127);
    }
    close(p[1]);
    std::string out;
    char buf[8192];
    for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(n));
    close(p[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    if (status)
        *status = st;
    return out;
}

std::string findtmux()
{
    for (const char* d : {"/usr/bin/tmux", "/usr/local/bin/tmux", "/bin/tmux"})
        if (access(d, X_OK) == 0)
            return d;
    return {};
}

struct vcell {
    std::string ch;
    int fg = -1, bg = -1;  // DOS colour numbers; -1 the terminal's default
    bool blink = false;
};
using grid = std::vector<std::vector<vcell>>;

// DOS and ANSI number the colours differently; the mapping is its own inverse.
constexpr std::array<int, 8> swaprb = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr std::array<int, 16> vgargb = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                                        0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

int fromrgb(int rgb)
{
    for (int i = 0; i < 16; ++i)
        if (vgargb[static_cast<std::size_t>(i)] == rgb)
            return i;
    return -2;  // not a VGA colour
}

int from256(int n) { return n < 16 ? swaprb[static_cast<std::size_t>(n & 7)] + (n & 8) : -3; }

// capture-pane -e -p -N output as cells. tmux carries the attributes from
// one line to the next.
grid parsecapture(const std::string& text)
{
    grid g;
    std::vector<vcell> row;
    int fg = -1, bg = -1;
    bool blink = false;
    for (std::size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b == '\n') {
            g.push_back(row);
            row.clear();
            ++i;
            continue;
        }
        if (b == 0x1b && i + 1 < text.size() && text[i + 1] == '[') {
            std::size_t j = i + 2;
            while (j < text.size() && !(text[j] >= 0x40 && text[j] <= 0x7e))
                ++j;
            std::vector<int> p;
            std::stringstream ps(text.substr(i + 2, j - i - 2));
            for (std::string n; std::getline(ps, n, ';');)
                p.push_back(n.empty() ? 0 : std::stoi(n));
            if (p.empty())
                p.push_back(0);
            if (j < text.size() && text[j] == 'm') {
                for (std::size_t k = 0; k < p.size(); ++k) {
                    int v = p[k];
                    if (v == 0) {
                        fg = bg = -1;
                        blink = false;
                    } else if (v == 5) {
                        blink = true;
                    } else if (v == 25) {
                        blink = false;
                    } else if (v >= 30 && v <= 37) {
                        fg = swaprb[static_cast<std::size_t>(v - 30)];
                    } else if (v >= 90 && v <= 97) {
                        fg = swaprb[static_cast<std::size_t>(v - 90)] + 8;
                    } else if (v >= 40 && v <= 47) {
                        bg = swaprb[static_cast<std::size_t>(v - 40)];
                    } else if (v >= 100 && v <= 107) {
                        bg = swaprb[static_cast<std::size_t>(v - 100)] + 8;
                    } else if (v == 39) {
                        fg = -1;
                    } else if (v == 49) {
                        bg = -1;
                    } else if ((v == 38 || v == 48) && k + 2 < p.size() && p[k + 1] == 5) {
                        (v == 38 ? fg : bg) = from256(p[k + 2]);
                        k += 2;
                    } else if ((v == 38 || v == 48) && k + 4 < p.size() && p[k + 1] == 2) {
                        (v == 38 ? fg : bg) = fromrgb(p[k + 2] << 16 | p[k + 3] << 8 | p[k + 4]);
                        k += 4;
                    }
                }
            }
            i = j + 1;
            continue;
        }
        std::size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        row.push_back(vcell{text.substr(i, n), fg, bg, blink});
        i += n;
    }
    if (!row.empty())
        g.push_back(row);
    return g;
}

struct combo {
    const char* term;
    const char* locale;
    const char* colorterm;
};

void PrintTo(const combo& c, std::ostream* os) { *os << c.term << " " << c.locale << " " << c.colorterm; }

std::string comboname(const testing::TestParamInfo<combo>& i)
{
    std::string s = std::string(i.param.term) + "_" + i.param.locale + (*i.param.colorterm ? "_truecolor" : "");
    for (char& c : s)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return s;
}

// One private tmux server running termdemo in a 100x30 pane.
class Termdemo : public testing::TestWithParam<combo> {
protected:
    std::string tmux, dir, sock;
    std::vector<std::string> env;

    void SetUp() override
    {
        tmux = findtmux();
        ASSERT_FALSE(tmux.empty()) << "tmux is needed (scripts/deps.sh installs it)";
        char tmpl[] = "/tmp/termdemo.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        static int serial = 0;
        sock = "termdemo-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
        env = {"PATH=/usr/bin:/bin", "HOME=" + dir, "TMUX_TMPDIR=" + dir, "LANG=C.UTF-8", "TERM=xterm-256color"};
        std::ofstream(dir + "/tmux.conf") << "set -g status off\n";
        const combo& c = GetParam();
        // The pane: termdemo under the wanted TERM and locale (the inner
        // shell execs it, so its pid is termdemo's), then what it left.
        // The shell keeps going when Ctrl-C ends termdemo.
        std::ofstream(dir + "/pane.sh") << "cd '" << dir << "'\ntrap : INT QUIT\n"
                                        << "sh -c 'echo $$ > pid; exec env TERM=" << c.term << " LC_ALL=" << c.locale
                                        << " COLORTERM=" << c.colorterm << " " << TERMDEMO << "'\n"
                                        << "echo status=$? > result.tmp\n"
                                        << "stty -a >> result.tmp\n"
                                        << "mv result.tmp result\n"
                                        << "exec sleep 600\n";  // a dead pane has no cursor to look at
        int st = 0;
        tmuxcmd({"-f", dir + "/tmux.conf", "new-session", "-d", "-x", "100", "-y", "30", "-s", "t", "sh " + dir + "/pane.sh"},
                &st);
        ASSERT_EQ(st, 0);
    }

    void TearDown() override
    {
        if (!sock.empty() && !tmux.empty())
            tmuxcmd({"kill-server"});
        if (!dir.empty())
            std::filesystem::remove_all(dir);
    }

    std::string tmuxcmd(std::vector<std::string> args, int* st = nullptr)
    {
        args.insert(args.begin(), {tmux, "-u", "-L", sock});
        return run(args, env, st);
    }

    void keys(std::vector<std::string> k)
    {
        k.insert(k.begin(), {"send-keys", "-t", "t"});
        tmuxcmd(k);
    }

    grid capture() { return parsecapture(tmuxcmd({"capture-pane", "-t", "t", "-p", "-e", "-N"})); }

    static std::string rowof(const grid& g, int y)
    {
        std::string s;
        if (y >= 1 && static_cast<std::size_t>(y) <= g.size())
            for (const auto& c : g[static_cast<std::size_t>(y - 1)])
                s += c.ch;
        return s;
    }

    // Polls the pane until pred holds; false at the deadline.
    bool waitscreen(const std::function<bool(const grid&)>& pred, grid* last = nullptr)
    {
        long long end = nowms() + testpty::patience;
        for (;;) {
            grid g = capture();
            if (pred(g)) {
                if (last)
                    *last = g;
                return true;
            }
            if (nowms() > end) {
                if (last)
                    *last = g;
                return false;
            }
            usleep(20000);
        }
    }
    bool waittext(int y, const std::string& text)
    {
        grid g;
        bool ok = waitscreen([&](const grid& s) { return rowof(s, y).find(text) != std::string::npos; }, &g);
        if (!ok)
            ADD_FAILURE() << "row " << y << " never showed \"" << text << "\"; it shows \"" << rowof(g, y) << "\"";
        return ok;
    }

    bool utf8() const { return std::string(GetParam().locale) != "C"; }
    std::string shape(uint8_t c) const { return utf8() ? std::string(cp437utf8(c)) : std::string(1, cp437ascii(c)); }

    // The pane against the memory console: characters and background of
    // every cell, foreground and blink of every non-blank; beyond 80x25 the
    // terminal's own blank. The number of cells that differ, the first few
    // told in why.
    int wrongcells(const grid& g, std::string* why = nullptr) const
    {
        int wrong = 0;
        const vcell none{" ", -1, -1, false};  // tmux leaves cells never written out
        for (int y = 1; y <= 30; ++y) {
            for (int x = 1; x <= 100; ++x) {
                auto yi = static_cast<std::size_t>(y - 1), xi = static_cast<std::size_t>(x - 1);
                const vcell& v = yi < g.size() && xi < g[yi].size() ? g[yi][xi] : none;
                bool ok;
                std::string want;
                if (x <= scrcols && y <= scrrows) {
                    const cell& m = screencell(x, y);
                    want = shape(m.ch);
                    bool blank = m.ch == ' ' || m.ch == 0 || m.ch == 255;
                    ok = v.ch == want && v.bg == (m.attr >> 4 & 7) &&
                         (blank || (v.fg == (m.attr & 15) && v.blink == ((m.attr & 0x80) != 0)));
                } else {
                    want = " ";
                    ok = v.ch == " " && v.bg == -1;
                }
                if (!ok && ++wrong <= 8 && why)
                    *why += "cell " + std::to_string(x) + "," + std::to_string(y) + ": '" + v.ch + "' fg " +
                            std::to_string(v.fg) + " bg " + std::to_string(v.bg) + ", want '" + want + "'\n";
            }
        }
        return wrong;
    }

    // Waits until the pane shows the memory console whole (a frame may
    // reach the pane in parts); g is the pane as it then is.
    bool waitmodel(grid& g)
    {
        if (waitscreen([&](const grid& s) { return wrongcells(s) == 0; }, &g))
            return true;
        std::string why;
        ADD_FAILURE() << wrongcells(g, &why) << " cells differ from the model:\n" << why;
        return false;
    }

    // termdemo has ended: its status and the terminal it left.
    void expectrestored(const std::string& status)
    {
        std::string result;
        long long end = nowms() + testpty::patience;
        while (nowms() < end) {
            std::ifstream f(dir + "/result");
            std::stringstream ss;
            ss << f.rdbuf();
            result = ss.str();
            if (!result.empty())
                break;
            usleep(20000);
        }
        ASSERT_FALSE(result.empty()) << "termdemo did not end";
        EXPECT_EQ(result.substr(0, result.find('\n')), "status=" + status);
        std::stringstream words(result);
        bool icanon = false, echo = false;
        for (std::string w; words >> w;) {
            icanon |= w == "icanon";
            echo |= w == "echo";
        }
        EXPECT_TRUE(icanon && echo) << "cooked mode after the end:\n" << result;
        // The pane may not have taken the last bytes yet when the file is there.
        std::string shown;
        waitscreen([&](const grid&) {
            shown = tmuxcmd({"display", "-p", "-t", "t", "#{cursor_flag} #{alternate_on}"});
            return shown == "1 0\n";
        });
        EXPECT_EQ(shown, "1 0\n")
            << "cursor shown, alternate screen left";
    }

    pid_t demopid()
    {
        std::ifstream f(dir + "/pid");
        long p = 0;
        f >> p;
        return static_cast<pid_t>(p);
    }
};

void bluescreen(const char* title)
{
    textcolor(7);
    textbackground(1);
    clrscr();
    cputs(title);
}

TEST_P(Termdemo, FrameBoxAndAFieldTypedWithTheEditingKeys)
{
    memconsole();
    bluescreen("Frame - press a key");
    frame(5, 18, 3, 78);
    grid g;
    ASSERT_TRUE(waitmodel(g));
    // The frame's own cells.
    auto at = [&](int x, int y) { return g[static_cast<std::size_t>(y - 1)][static_cast<std::size_t>(x - 1)].ch; };
    EXPECT_EQ(at(3, 5), shape(0xDA));
    EXPECT_EQ(at(78, 5), shape(0xBF));
    EXPECT_EQ(at(3, 18), shape(0xC0));
    EXPECT_EQ(at(78, 18), shape(0xD9));
    for (int x = 4; x <= 77; ++x)
        EXPECT_TRUE(at(x, 5) == shape(0xC4) && at(x, 18) == shape(0xC4)) << x;
    for (int y = 6; y <= 17; ++y)
        EXPECT_TRUE(at(3, y) == shape(0xB3) && at(78, y) == shape(0xB3)) << y;

    // Too small a window shows the notice; the screen comes back unchanged.
    tmuxcmd({"resize-window", "-t", "t", "-x", "60", "-y", "20"});
    ASSERT_TRUE(waittext(1, "Please make this window"));
    tmuxcmd({"resize-window", "-t", "t", "-x", "100", "-y", "30"});
    ASSERT_TRUE(waitmodel(g));

    keys({"Space"});
    memconsole();
    bluescreen("Box - press a key");
    mywindow1(20, 5, 61, 14);
    ASSERT_TRUE(waitmodel(g));
    EXPECT_EQ(at(20, 5), shape(0xC9));
    EXPECT_EQ(at(60, 5), shape(0xBB));
    EXPECT_EQ(at(61, 5), shape(0xDB));
    EXPECT_EQ(at(20, 14), shape(0xC8));
    EXPECT_EQ(at(60, 14), shape(0xBC));
    for (int x = 21; x <= 61; ++x) {
        const vcell& v = g[14][static_cast<std::size_t>(x - 1)];
        EXPECT_TRUE(v.ch == shape(0xDF) && v.fg == 0 && v.bg == 1) << "bottom shadow at " << x;
    }
    EXPECT_EQ(g[7][30].bg, 7) << "light grey inside the box";

    // The field: Backspace (127), Left and Delete erase; Right, Home and F1
    // do nothing; the Linux console's F1 and the other Home/End forms too.
    keys({"Enter"});
    ASSERT_TRUE(waittext(1, "Field - type, then Enter"));
    keys({"a", "b", "c", "d", "e", "f", "BSpace", "Left", "DC"});
    ASSERT_TRUE(waitscreen([](const grid& s) { return rowof(s, 3).find("Name: abc ") != std::string::npos; }));
    keys({"Right", "Home", "F1", "End", "x"});
    keys({"-H", "1b", "5b", "5b", "41", "1b", "5b", "48", "1b", "4f", "46", "1b", "5b", "34", "7e", "79"});
    // The field as it ends up, the cursor after the last character.
    std::string cursor;
    ASSERT_TRUE(waitscreen(
        [&](const grid& s) {
            cursor = tmuxcmd({"display", "-p", "-t", "t", "#{cursor_x},#{cursor_y} #{cursor_flag}"});
            return rowof(s, 3).find("Name: abcxy       ") != std::string::npos && cursor == "15,2 1\n";
        },
        &g))
        << rowof(g, 3) << "; cursor " << cursor;
    // With Ctrl or Alt they are keys of their own, dropped, as are Alt with
    // a letter, Ctrl+J and Shift+Tab; Shift+Left is Left.
    keys({"C-Left", "M-Left", "C-DC", "M-DC", "C-Home", "M-x", "C-j", "BTab", "S-Left", "z"});
    ASSERT_TRUE(waitscreen([](const grid& s) { return rowof(s, 3).find("Name: abcxz       ") != std::string::npos; }, &g))
        << rowof(g, 3);
    const vcell& typed = g[2][10];
    EXPECT_TRUE(typed.ch == "a" && typed.fg == 14 && typed.bg == 5) << "yellow on magenta";
    keys({"Enter"});
    ASSERT_TRUE(waittext(5, "Entered: [abcxz] - press a key"));
    keys({"Space"});
    expectrestored("0");
}

TEST_P(Termdemo, EscInTheFieldEndsTheProgram)
{
    ASSERT_TRUE(waittext(1, "Frame"));
    keys({"Space"});
    ASSERT_TRUE(waittext(1, "Box"));
    keys({"Space"});
    ASSERT_TRUE(waittext(1, "Field"));
    keys({"a", "Escape"});
    expectrestored("0");
}

TEST_P(Termdemo, SigtermRestoresTheTerminal)
{
    ASSERT_TRUE(waittext(1, "Frame"));
    pid_t pid = demopid();
    ASSERT_GT(pid, 1);
    kill(pid, SIGTERM);
    expectrestored("143");
}

TEST_P(Termdemo, CtrlCRestoresTheTerminal)
{
    ASSERT_TRUE(waittext(1, "Frame"));
    keys({"C-c"});
    expectrestored("130");
}

INSTANTIATE_TEST_SUITE_P(Terminals, Termdemo,
                         testing::Values(combo{"xterm-256color", "C.UTF-8", ""}, combo{"linux", "C.UTF-8", ""},
                                         combo{"xterm-256color", "C", ""}, combo{"linux", "C", ""},
                                         combo{"xterm-256color", "C.UTF-8", "truecolor"}),
                         comboname);

}  // namespace
