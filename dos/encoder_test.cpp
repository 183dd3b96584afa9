/*
 * Checks the DOS character tables and the encoder that turns a screen buffer into terminal output.
 * Some tests compare the bytes exactly, which fixes how little is sent; others feed them to a
 * simulated terminal and compare what it shows with the buffer, cell by cell. An encstate
 * remembers what earlier frames sent, so within a test the order of encframe calls matters, and
 * out is emptied before a frame whose bytes are checked alone.
 */
#include "dos/encoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dos/cp437.h"
#include "testkit/vscreen.h"

namespace {

using testkit::vscreen;

// The terminal as the terminal owner leaves it for the frames: autowrap off.
vscreen terminal(int cols, int rows)
{
    vscreen t(cols, rows);
    t.wrap = false;
    return t;
}

// The terminal shows scr: every glyph, its colours; blanks by background.
void expectshows(const vscreen& t, const screenbuf& scr, bool utf8)
{
    // A fatal assertion leaves only this helper, so the calling test goes on after it.
    ASSERT_TRUE(t.clean()) << t.odd;
    int wrong = 0;
    for (int r = 1; r <= scrrows; ++r)
        for (int c = 1; c <= scrcols; ++c) {
            // The terminal counts from 1 and takes the column first; the buffer counts from 0 and
            // takes the row first.
            const cell& m = scr[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)];
            const auto& v = t.at(c, r);
            std::string want = utf8 ? std::string(cp437utf8(m.ch)) : std::string(1, cp437ascii(m.ch));
            // These three codes show as an empty cell, where neither foreground nor blinking can
            // be seen, so the encoder is free to leave both as they were.
            bool blank = m.ch == ' ' || m.ch == 0 || m.ch == 255;
            // The attribute holds the foreground in bits 0 to 3, the background in bits 4 to 6 and
            // blinking in bit 7: 0x9E is 14 on 1, blinking.
            bool ok = v.ch == want && v.bg == (m.attr >> 4 & 7) &&
                      (blank || (v.fg == (m.attr & 15) && v.blink == ((m.attr & 0x80) != 0)));
            // Only the first five wrong cells are described, but all are counted.
            if (!ok && ++wrong <= 5)
                ADD_FAILURE() << "cell " << c << "," << r << " shows '" << v.ch << "' fg " << v.fg << " bg " << v.bg
                              << ", model " << int(m.ch) << " attr " << int(m.attr);
        }
    EXPECT_EQ(wrong, 0);
}

screenbuf blankscreen(uint8_t attr)
{
    screenbuf s;
    for (auto& row : s)
        row.fill(cell{' ', attr});
    return s;
}

TEST(Cp437, SpotChecks)
{
    struct c {
        int code;
        const char* utf8;
        char ascii;
    };
    const std::vector<c> cases = {
        {0, " ", ' '},    {1, "☺", '*'},    {2, "☻", '*'},         {7, "•", '*'},    {8, "◘", '#'},    {10, "◙", '#'},
        {13, "♪", '*'},   {27, "←", '<'},   {31, "▼", 'v'},        {'A', "A", 'A'},  {127, "⌂", '^'},  {128, "Ç", 'C'},
        {130, "é", 'e'},  {0xB0, "░", '#'}, {0xB3, "│", '|'},      {0xBA, "║", '|'}, {0xBB, "╗", '+'}, {0xBC, "╝", '+'},
        {0xBF, "┐", '+'}, {0xC0, "└", '+'}, {0xC4, "─", '-'},      {0xC5, "┼", '+'}, {0xC8, "╚", '+'}, {0xC9, "╔", '+'},
        {0xCD, "═", '='}, {0xD9, "┘", '+'}, {0xDA, "┌", '+'},      {0xDB, "█", '#'}, {0xDF, "▀", '"'}, {0xE1, "ß", 'B'},
        {0xE3, "π", 'p'}, {0xFE, "■", '#'}, {0xFF, "\u00a0", ' '},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(cp437utf8(static_cast<uint8_t>(k.code)), k.utf8) << k.code;
        EXPECT_EQ(cp437ascii(static_cast<uint8_t>(k.code)), k.ascii) << k.code;
    }
}

TEST(Cp437, EveryCodeIsOneVisibleCharacterAndTypedBackToItself)
{
    for (int c = 0; c < 256; ++c) {
        auto u = cp437utf8(static_cast<uint8_t>(c));
        ASSERT_FALSE(u.empty()) << c;
        for (char b : u)
            EXPECT_FALSE(static_cast<unsigned char>(b) < 0x20 || b == 0x7f) << "control byte in code " << c;
        char a = cp437ascii(static_cast<uint8_t>(c));
        EXPECT_TRUE(a >= 0x20 && a < 0x7f) << c;
        char32_t cp = utf8decode(u);
        // The way back is checked for the upper half only: code 0 shows as a plain space, so the
        // lower half has no unique way back.
        if (c >= 0x80) {
            EXPECT_EQ(unicp437(cp), c) << c;
        }
    }
    EXPECT_EQ(unicp437(0x20AC), -1);  // €
}

TEST(Encoder, SgrColoursInSixteenColourMode)
{
    // DOS counts blue as 1 and red as 4, SGR the other way round, so colour 1 becomes 34 and
    // colour 4 becomes 31. The bright eight lie 60 higher: 9 gives 94.
    const int fg[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
    const int bg[8] = {40, 44, 42, 46, 41, 45, 43, 47};
    for (int f = 0; f < 16; ++f)
        for (int b = 0; b < 8; ++b)
            EXPECT_EQ(encsgr(-1, b << 4 | f, false),
                      "\x1b[0;" + std::to_string(fg[f]) + ";" + std::to_string(bg[b]) + "m")
                << f << " on " << b;
}

TEST(Encoder, SgrSendsOnlyWhatChanged)
{
    // A from of -1 means that the terminal's colours are unknown, so the sequence starts with a
    // reset and names both colours. Otherwise only the differing parts appear: 0x17 to 0x1E keeps
    // background 1 and sends just 93 for foreground 14.
    struct c {
        int from, to;
        bool tc;
        std::string sgr;
    };
    const std::vector<c> cases = {
        {0x17, 0x17, false, ""},
        {0x17, 0x1E, false, "\x1b[93m"},
        {0x1E, 0x5E, false, "\x1b[45m"},
        {0x17, 0x70, false, "\x1b[30;47m"},
        {0x07, 0x87, false, "\x1b[5m"},
        {0x87, 0x07, false, "\x1b[25m"},
        {-1, 0x8E, false, "\x1b[0;93;40;5m"},
        {-1, 0x00, false, "\x1b[0;30;40m"},  // black is a colour, not the default
        {-1, 0x17, true, "\x1b[0;38;2;170;170;170;48;2;0;0;170m"},
        {0x17, 0x1C, true, "\x1b[38;2;255;85;85m"},
        {0x17, 0x16, true, "\x1b[38;2;170;85;0m"},
        {0x17, 0x07, true, "\x1b[48;2;0;0;0m"},
        {0x17, 0x1F, true, "\x1b[38;2;255;255;255m"},
    };
    for (const auto& k : cases)
        EXPECT_EQ(encsgr(k.from, k.to, k.tc), k.sgr) << k.from << " to " << k.to;
}

TEST(Encoder, FirstFrameDrawsEverything)
{
    // All four mixes of character set and colour depth must show the same buffer.
    for (bool utf8 : {true, false}) {
        for (bool tc : {false, true}) {
            encstate e;
            e.utf8 = utf8;
            e.truecolor = tc;
            screenbuf s = blankscreen(0x17);
            // Each code is also its own attribute, so all 256 of both are drawn: code 200 lands in
            // row index 4, column index 40.
            for (int c = 0; c < 256; ++c)
                s[static_cast<std::size_t>(c / 80 + 2)][static_cast<std::size_t>(c % 80)] =
                    cell{static_cast<uint8_t>(c), static_cast<uint8_t>(c)};
            std::string out;
            encframe(e, s, 5, 5, true, out);
            if (tc) {
                EXPECT_NE(out.find("38;2;"), std::string::npos);
            }
            // Larger than the 80 by 25 screen, so a frame that counted on the terminal's edge to
            // end a row would show.
            vscreen t = terminal(100, 30);
            t.feed(out);
            expectshows(t, s, utf8);
            EXPECT_EQ(t.x, 5);
            EXPECT_EQ(t.y, 5);
            EXPECT_TRUE(t.cursor);
            if (!utf8) {
                for (char b : out)
                    EXPECT_LT(static_cast<unsigned char>(b), 0x80);
            }
        }
    }
}

TEST(Encoder, LaterFramesSendOnlyTheChangedCells)
{
    encstate e;
    screenbuf s = blankscreen(0x17);
    std::string out;
    // The first frame draws the whole screen and is thrown away; what follows is measured against
    // it.
    encframe(e, s, 1, 1, false, out);
    out.clear();
    encframe(e, s, 1, 1, false, out);
    EXPECT_EQ(out, "") << "nothing changed";

    s[11][8] = cell{'a', 0x17};
    encframe(e, s, 1, 1, false, out);
    EXPECT_EQ(out, "\x1b[12;9Ha");

    // Writing a left the cursor on column 10, just where b belongs. Only c needs new colours, 93
    // and 45 for 0x5E.
    out.clear();
    s[11][9] = cell{'b', 0x17};
    s[11][10] = cell{'c', 0x5E};
    encframe(e, s, 1, 1, false, out);
    EXPECT_EQ(out, "b\x1b[93;45mc") << "adjacent cells: no move";

    // After c the cursor is on column 12 and d belongs on column 21, hence 9 to the right. The
    // start of the next row is reached by CR and LF, and the colours still hold.
    out.clear();
    s[11][20] = cell{'d', 0x5E};
    s[12][0] = cell{'e', 0x5E};
    encframe(e, s, 1, 1, false, out);
    EXPECT_EQ(out, "\x1b[9Cd\r\ne");

    out.clear();
    encframe(e, s, 9, 12, true, out);
    EXPECT_EQ(out, "\x1b[12;9H\x1b[?25h") << "cursor shown where the console has it";
    out.clear();
    encframe(e, s, 9, 12, true, out);
    EXPECT_EQ(out, "");

    // From column 9 one step right reaches the changed cell in column 10; the space moves on to
    // 11, and a backspace returns to 10.
    out.clear();
    s[11][9] = cell{' ', 0x5E};  // Backspace echoed: 8, 32, 8
    encframe(e, s, 10, 12, true, out);
    EXPECT_EQ(out, "\x1b[C \b");
}

TEST(Encoder, RandomChangesAlwaysLeaveTheTerminalShowingTheScreen)
{
    // The fixed seed makes a failing run repeatable.
    std::mt19937 rng(7);
    encstate e;
    vscreen t = terminal(81, 26);
    screenbuf s = blankscreen(0x07);
    std::string out;
    encframe(e, s, 1, 1, true, out);
    t.feed(out);
    for (int frame = 0; frame < 200; ++frame) {
        int n = static_cast<int>(rng() % 40);
        for (int i = 0; i < n; ++i) {
            auto r = rng() % 25, c = rng() % 80;
            int len = static_cast<int>(rng() % 6) + 1;
            auto attr = static_cast<uint8_t>(rng() % 3 == 0 ? rng() : 0x17);
            // Runs are cut off at the right edge. About three characters in four are printable
            // ASCII, the others any code.
            for (int k = 0; k < len && c + static_cast<unsigned>(k) < 80; ++k)
                s[r][c + static_cast<unsigned>(k)] =
                    cell{static_cast<uint8_t>(rng() % 4 ? ' ' + rng() % 95 : rng()), attr};
        }
        int cx = static_cast<int>(rng() % 80) + 1, cy = static_cast<int>(rng() % 25) + 1;
        out.clear();
        encframe(e, s, cx, cy, true, out);
        t.feed(out);
        EXPECT_EQ(t.x, cx);
        EXPECT_EQ(t.y, cy);
    }
    // The frames were fed to one terminal in turn, so a change that was never sent still shows
    // here unless a later one covered it.
    expectshows(t, s, true);
}

TEST(Encoder, SmallTerminalShowsTheNoticeAndGetsTheScreenBackUnchanged)
{
    encstate e;
    screenbuf s = blankscreen(0x17);
    s[4][2] = cell{0xDA, 0x17};
    std::string out;
    encframe(e, s, 1, 1, false, out);

    encsize(e, 60, 20);
    out.clear();
    encframe(e, s, 1, 1, false, out);
    // The notice is cut to the 60 columns there are.
    EXPECT_NE(out.find(std::string(smallnotice).substr(0, 60)), std::string::npos);
    // This is the glyph of the cell set above; its absence shows that the screen itself is held
    // back.
    EXPECT_EQ(out.find("┌"), std::string::npos);
    s[5][5] = cell{'x', 0x17};  // drawn while the notice shows
    out.clear();
    encframe(e, s, 1, 1, false, out);
    EXPECT_EQ(out, "");

    encsize(e, 0, 0);  // unknown size reads as 80x25
    out.clear();
    encframe(e, s, 1, 1, false, out);
    // A new terminal has seen none of the earlier output, so it shows the screen only if this
    // frame redraws all of it, the x drawn meanwhile included.
    vscreen t = terminal(80, 25);
    t.feed(out);
    expectshows(t, s, true);
}

TEST(Encoder, CodesOneToThirtyOneAreGlyphsNeverControlBytes)
{
    encstate e;
    screenbuf s = blankscreen(0x07);
    for (int c = 0; c < 32; ++c)
        s[0][static_cast<std::size_t>(c)] = cell{static_cast<uint8_t>(c), 0x07};
    s[0][32] = cell{127, 0x07};
    std::string out;
    encframe(e, s, 1, 1, false, out);
    vscreen t = terminal(80, 25);
    t.feed(out);  // fails on any control byte besides ESC, CR and LF
    expectshows(t, s, true);
    // Code 7, a bell if sent raw, stands at index 7 and so in column 8.
    EXPECT_EQ(t.at(8, 1).ch, "•");
    EXPECT_EQ(t.at(33, 1).ch, "⌂");
}

TEST(Encoder, EnvironmentPicksCharacterSetAndColours)
{
    struct c {
        const char* lcall;
        const char* lang;
        const char* colorterm;
        bool utf8, tc;
    };
    // LC_ALL outranks LANG, so the second row is not UTF-8 although LANG names it.
    const std::vector<c> cases = {
        {"C.UTF-8", nullptr, nullptr, true, false},
        {"C", "C.UTF-8", "truecolor", false, true},
        {nullptr, "C.UTF-8", "24bit", true, true},
        {nullptr, "C", "yes", false, false},
        {nullptr, nullptr, nullptr, false, false},
        {"xx_YY.UTF-8", nullptr, nullptr, true, false},  // not installed: the name decides
        {"xx_YY.ISO-8859-1", nullptr, nullptr, false, false},
    };
    for (const auto& k : cases) {
        for (auto [n, v] : {std::pair{"LC_ALL", k.lcall}, {"LANG", k.lang}, {"COLORTERM", k.colorterm}})
            v ? setenv(n, v, 1) : unsetenv(n);
        // LC_CTYPE ranks between the two, so one inherited from the caller would decide the rows
        // without LC_ALL.
        unsetenv("LC_CTYPE");
        encstate e;
        encenv(e);
        EXPECT_EQ(e.utf8, k.utf8) << (k.lcall ? k.lcall : "-") << " " << (k.lang ? k.lang : "-");
        EXPECT_EQ(e.truecolor, k.tc) << (k.colorterm ? k.colorterm : "-");
    }
}

}  // namespace
