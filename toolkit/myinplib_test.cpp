/*
 * Feeds key codes to the text and digit fields through a key queue and checks the value returned,
 * the echo, the beeps and the keys left over. The fixture prepares a screen whose colours differ
 * from the field's, and the table-driven tests prepare it anew for each case. A queue has to hold
 * an Enter or Esc, or the field runs out of input. Flows that end the program run inside runflow,
 * which reports how they ended.
 */
#include "toolkit/myinplib.h"

#include "dos/terminal/decoder.h"
#include "dos/terminal/keyboard.h"
#include "dos/terminal/terminalseams.h"
#include "testkit/flow.h"

namespace {

// Comes before the code of an extended key: readfield marks the 0 and judges the next code as a
// scan code.
constexpr int ext = 0;

// The cleared screen is 0x17 and the field types in 0x5E, so a test can tell a cell that was
// echoed to from one never touched.
class Fields : public ::testing::Test {
protected:
    void SetUp() override
    {
        memconsole();
        textbackground(1);
        clrscr();
        gotoxy(9, 12);
        textcolor(14);
        textbackground(5);
    }
};

struct strcase {
    const char* name;
    int16_t max;
    std::vector<int> keys;  // Enter is added
    std::string text;
    long beeps;
    std::string shown;  // the screen from column 9 on, 14 cells
};

TEST_F(Fields, InpstrKeyRules)
{
    // In the backspace case l fills the twelfth place and m beeps; 8 then removes l, and z takes
    // its place without a beep.
    const std::vector<strcase> cases = {
        {"thirteen letters in twelve",
         12,
         {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm'},
         "abcdefghijkl",
         1,
         "abcdefghijkl  "},
        {"backspace frees a place",
         12,
         {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 8, 'z'},
         "abcdefghijkz",
         1,
         "abcdefghijkz  "},
        {"left and delete erase", 12, {'a', 'b', 'c', ext, scanleft, ext, scandel, 'x'}, "ax", 0, "ax            "},
        {"other extended keys do nothing",
         12,
         {'a', ext, scanright, ext, scanhome, ext, scanend, ext, scanf1, 'b'},
         "ab",
         0,
         "ab            "},
        {"extended keys never beep in a full field",
         2,
         {'a', 'b', ext, scanright, ext, scanf1},
         "ab",
         0,
         "ab            "},
        {"backspace on empty is silent", 12, {8, ext, scanleft, ext, scandel, 'q'}, "q", 0, "q             "},
        {"dropped with room", 12, {'{', '|', '}', '~', 9, 127, 200, 255, 1, 'a'}, "a", 0, "a             "},
        {"beep when full even if unprintable", 1, {'a', '{', 9, 200}, "a", 3, "a             "},
        {"blank and z are taken", 12, {' ', 'z', 'A', '9'}, " zA9", 0, " zA9          "},
        {"max zero beeps at every character", 0, {'a', 'b'}, "", 2, "              "},
        {"negative max too", -3, {'a'}, "", 1, "              "},
    };
    for (const auto& c : cases) {
        SetUp();
        std::vector<int> keys = c.keys;
        keys.push_back(13);
        setkeys(keys);
        std::string got = inpstr(c.max);
        EXPECT_EQ(got, c.text) << c.name;
        EXPECT_EQ(beepcount(), c.beeps) << c.name;
        EXPECT_EQ(textat(9, 12, 14), c.shown) << c.name;
        EXPECT_EQ(cursorcol(), 9 + static_cast<int>(c.text.size())) << c.name;
        // With no text accepted nothing was echoed, so the first cell keeps the 0x17 of the
        // cleared screen.
        EXPECT_EQ(screencell(9, 12).attr, c.text.empty() ? 0x17 : 0x5E) << c.name;
    }
}

TEST_F(Fields, InpstrAboveEightyTakesEighty)
{
    window(1, 1, 80, 25);
    gotoxy(1, 3);
    // The first 80 keys fill the field and the other 5 beep; the Enter added behind them ends it.
    setkeys(std::vector<int>(85, 'x'));
    addkeys("\r");
    EXPECT_EQ(inpstr(100), std::string(80, 'x'));
    EXPECT_EQ(beepcount(), 5);
}

TEST_F(Fields, InpstrEscLeavesABlankGreyOnBlackScreen)
{
    setkeys({'a', 'b', 27, 'c'});
    auto end = runflow([] { inpstr(12); });
    ASSERT_TRUE(end);
    EXPECT_EQ(end->status, 0);
    EXPECT_FALSE(end->inputended);
    for (int y = 1; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x)
            ASSERT_EQ(screencell(x, y), (cell{' ', 0x07})) << x << "," << y;
    // The c is still queued, so nothing was read after Esc.
    EXPECT_EQ(keysleft(), 1);
}

// Keys as a terminal sends them. A modified key has a code of its own that
// the field drops like any other extended key; Shift with Left or Delete
// is the plain key, as on the PC keyboard.
TEST_F(Fields, ModifiedKeysAsTypedOnATerminal)
{
    struct typedcase {
        const char* name;
        std::string bytes;  // typed after "abc", before Enter
        std::string text;
    };
    const std::vector<typedcase> cases = {
        {"Ctrl+Left", "\x1b[1;5D", "abc"},
        {"Alt+Left", "\x1b[1;3D", "abc"},
        {"Ctrl+Delete", "\x1b[3;5~", "abc"},
        {"Alt+Delete", "\x1b[3;3~", "abc"},
        {"Ctrl+Shift+Left", "\x1b[1;6D", "abc"},
        {"rxvt Ctrl+Left", "\x1bOd", "abc"},
        {"rxvt Ctrl+Delete", "\x1b[3^", "abc"},
        {"rxvt Alt+Left", "\x1b\x1b[D", "abc"},
        {"Alt+S", "\x1bs", "abc"},
        {"Ctrl+F1", "\x1b[1;5P", "abc"},
        {"Ctrl+J", "\n", "abc"},
        {"Shift+Left erases", "\x1b[1;2D", "ab"},
        {"Shift+Delete erases", "\x1b[3;2~", "ab"},
        {"Left and Delete erase", "\x1b[D\x1b[3~", "a"},
    };
    for (const auto& c : cases) {
        SetUp();
        setkeys(deckeys("abc" + c.bytes + "\r"));
        EXPECT_EQ(inpstr(12), c.text) << c.name;
        // A sequence decoded with a stray 13 in it could return the right text too early; the real
        // Enter would then be left in the queue.
        EXPECT_EQ(keysleft(), 0) << c.name << ": ended before its Enter";
        EXPECT_EQ(beepcount(), 0) << c.name;
        EXPECT_EQ(textat(9, 12, 4), c.text + std::string(4 - c.text.size(), ' ')) << c.name;
    }
}

TEST_F(Fields, InpnumKeyRules)
{
    // Values keep the low 16 bits as a signed number: 40000 - 65536 is -25536, and 1000000 - 15 *
    // 65536 is 16960.
    struct {
        const char* name;
        int16_t max;
        const char* keys;
        int16_t value;
        long beeps;
    } cases[] = {
        {"plain", 5, "123\r", 123, 0},
        {"leading zeros", 5, "0042\r", 42, 0},
        {"letters dropped", 5, "1a2b\r", 12, 0},
        {"wraps above 32767", 7, "40000\r", -25536, 0},
        {"65535 is -1", 7, "65535\r", -1, 0},
        {"low 16 bits of a larger one", 7, "1000000\r", 16960, 0},
        {"above seven takes seven", 9, "12345678\r", static_cast<int16_t>(1234567 & 0xFFFF), 1},
        {"full field beeps at letters too", 2, "12a\r", 12, 1},
        {"empty is zero", 3, "\r", 0, 0},
        {"max zero", 0, "5\r", 0, 1},
    };
    for (const auto& c : cases) {
        SetUp();
        setkeys({});
        addkeys(c.keys);
        EXPECT_EQ(inpnum(c.max), c.value) << c.name;
        EXPECT_EQ(beepcount(), c.beeps) << c.name;
    }
}

TEST_F(Fields, InpnumEscLeavesTheScreenAlone)
{
    setkeys({'4', '2', 27});
    // A copy taken before the field runs; it counts from 0, so [19][19] is the cell at 20,20.
    // Unlike the text field, the digit field does not clear the screen on Esc.
    auto before = screen();
    auto end = runflow([] { inpnum(5); });
    ASSERT_TRUE(end);
    EXPECT_EQ(end->status, 0);
    EXPECT_EQ(textat(9, 12, 2), "42");
    EXPECT_EQ(screencell(9, 12).attr, 0x5E);
    EXPECT_EQ(screencell(20, 20), before[19][19]);
}

TEST_F(Fields, RunningOutOfKeysEndsTheProgram)
{
    // Without Enter or Esc the field asks for a key the queue cannot give, and the program ends
    // with inputended set.
    setkeys({'a'});
    auto end = runflow([] { inpstr(12); });
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->inputended);
}

}  // namespace
