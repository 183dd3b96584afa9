// termdemo in a real terminal (tmux on a private server): the toolkit's
// sample frame and box cell for cell from capture-pane, a field typed with the
// editing keys, and the terminal given back after Esc, SIGTERM and Ctrl-C.
#include <signal.h>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "dos/screen/console.h"
#include "dos/screen/cp437.h"
#include "dos/terminal/terminalseams.h"
#include "testkit/tmuxpane.h"
#include "testkit/vscreen.h"
#include "toolkit/framelib.h"
#include "toolkit/myboxlib.h"

namespace {

using testkit::vcell;
using testkit::vscreen;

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

// termdemo in a 100x30 pane of its own tmux server, under the wanted TERM
// and locale.
class Termdemo : public testing::TestWithParam<combo> {
protected:
    testkit::tmuxpane pane;

    void SetUp() override
    {
        if (pane.tmux.empty())
            GTEST_SKIP() << "tmux is not installed (scripts/deps.sh installs it)";
        const combo& c = GetParam();
        ASSERT_TRUE(pane.start(100, 30,
                               {"env", std::string("TERM=") + c.term, std::string("LC_ALL=") + c.locale,
                                std::string("COLORTERM=") + c.colorterm, TERMDEMO}));
    }

    void keys(std::vector<std::string> k) { pane.keys(std::move(k)); }

    bool waitscreen(const std::function<bool(const vscreen&)>& pred, vscreen* last = nullptr)
    {
        return pane.until(pred, last);
    }
    bool waittext(int y, const std::string& text)
    {
        vscreen g;
        bool ok = waitscreen([&](const vscreen& s) { return s.row(y).find(text) != std::string::npos; }, &g);
        if (!ok)
            ADD_FAILURE() << "row " << y << " never showed \"" << text << "\"; it shows \"" << g.row(y) << "\"";
        return ok;
    }

    bool utf8() const { return std::string(GetParam().locale) != "C"; }
    std::string shape(uint8_t c) const { return utf8() ? std::string(cp437utf8(c)) : std::string(1, cp437ascii(c)); }

    // The pane against the memory console: characters and background of
    // every cell, foreground and blink of every non-blank; beyond 80x25 the
    // terminal's own blank. The number of cells that differ, the first few
    // told in why.
    int wrongcells(const vscreen& g, std::string* why = nullptr) const
    {
        int wrong = 0;
        for (int y = 1; y <= 30; ++y) {
            for (int x = 1; x <= 100; ++x) {
                const vcell& v = g.at(x, y);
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
    bool waitmodel(vscreen& g)
    {
        if (waitscreen([&](const vscreen& s) { return wrongcells(s) == 0; }, &g))
            return true;
        std::string why;
        ADD_FAILURE() << wrongcells(g, &why) << " cells differ from the model:\n" << why;
        return false;
    }

    // termdemo has ended: its status and the terminal it left.
    void expectrestored(const std::string& status)
    {
        std::string result = pane.result();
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
        waitscreen([&](const vscreen&) {
            shown = pane.display("#{cursor_flag} #{alternate_on}");
            return shown == "1 0\n";
        });
        EXPECT_EQ(shown, "1 0\n") << "cursor shown, alternate screen left";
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
    vscreen g;
    ASSERT_TRUE(waitmodel(g));
    // The frame's own cells.
    auto at = [&](int x, int y) { return g.at(x, y).ch; };
    EXPECT_EQ(at(3, 5), shape(0xDA));
    EXPECT_EQ(at(78, 5), shape(0xBF));
    EXPECT_EQ(at(3, 18), shape(0xC0));
    EXPECT_EQ(at(78, 18), shape(0xD9));
    for (int x = 4; x <= 77; ++x)
        EXPECT_TRUE(at(x, 5) == shape(0xC4) && at(x, 18) == shape(0xC4)) << x;
    for (int y = 6; y <= 17; ++y)
        EXPECT_TRUE(at(3, y) == shape(0xB3) && at(78, y) == shape(0xB3)) << y;

    // Too small a window shows the notice; the screen comes back unchanged.
    pane.cmd({"resize-window", "-t", "t", "-x", "60", "-y", "20"});
    ASSERT_TRUE(waittext(1, "This window is 60x20; the screen needs 80x24."));
    pane.cmd({"resize-window", "-t", "t", "-x", "100", "-y", "30"});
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
        const vcell& v = g.at(x, 15);
        EXPECT_TRUE(v.ch == shape(0xDF) && v.fg == 0 && v.bg == 1) << "bottom shadow at " << x;
    }
    EXPECT_EQ(g.at(31, 8).bg, 7) << "light grey inside the box";

    // The field: Backspace (127), Left and Delete erase; Right, Home and F1
    // do nothing; the Linux console's F1 and the other Home/End forms too.
    keys({"Enter"});
    ASSERT_TRUE(waittext(1, "Field - type, then Enter"));
    keys({"a", "b", "c", "d", "e", "f", "BSpace", "Left", "DC"});
    ASSERT_TRUE(waitscreen([](const vscreen& s) { return s.row(3).find("Name: abc ") != std::string::npos; }));
    keys({"Right", "Home", "F1", "End", "x"});
    keys({"-H", "1b", "5b", "5b", "41", "1b", "5b", "48", "1b", "4f", "46", "1b", "5b", "34", "7e", "79"});
    // The field as it ends up, the cursor after the last character.
    std::string cursor;
    ASSERT_TRUE(waitscreen(
        [&](const vscreen& s) {
            cursor = pane.display("#{cursor_x},#{cursor_y} #{cursor_flag}");
            return s.row(3).find("Name: abcxy       ") != std::string::npos && cursor == "15,2 1\n";
        },
        &g))
        << g.row(3) << "; cursor " << cursor;
    // With Ctrl or Alt they are keys of their own, dropped, as are Alt with
    // a letter, Ctrl+J and Shift+Tab; Shift+Left is Left.
    keys({"C-Left", "M-Left", "C-DC", "M-DC", "C-Home", "M-x", "C-j", "BTab", "S-Left", "z"});
    ASSERT_TRUE(
        waitscreen([](const vscreen& s) { return s.row(3).find("Name: abcxz       ") != std::string::npos; }, &g))
        << g.row(3);
    const vcell& typed = g.at(11, 3);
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
    pid_t pid = pane.pid();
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
