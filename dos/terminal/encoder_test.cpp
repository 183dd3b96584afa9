/*
 * Checks the frame encoder by playing its bytes into a model terminal and comparing the cells that
 * result with the console screen, and by exact strings where the shortest output matters. A test
 * draws on a screenbuf, calls encframe with an encstate and feeds the bytes to a vscreen. The
 * encstate must live as long as its vscreen, because each frame is encoded as a difference from
 * what that state says was sent; output cleared without being fed is fine only where the test
 * compares strings alone. The character tables, SGR builders, notice text and environment settings
 * are also tested by themselves.
 */
#include "dos/terminal/encoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dos/screen/cp437.h"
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

// Must name the same codes as isblank in the encoder, which sits in an unnamed namespace and can't
// be called from here. If the encoder took one more code as blank, expectshows would report
// foreground mismatches for it.
bool blankcell(const cell& m) { return m.ch == ' ' || m.ch == 0 || m.ch == 255; }

// Each cell of rows 1 to rows of scr against the terminal's, by ok(model,
// shown); the first few that fail named.
template <typename F>
void expectcells(const vscreen& t, const screenbuf& scr, int rows, F ok)
{
    // An ASSERT in a helper leaves the helper alone: the calling test runs on, so its later checks
    // can still report.
    ASSERT_TRUE(t.clean()) << t.odd;
    int wrong = 0;
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= scrcols; ++c) {
            // Columns and rows count from 1 as on the terminal, while the screen's arrays count
            // from 0.
            const cell& m = scr[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)];
            const auto& v = t.at(c, r);
            // The counter moves on every mismatch, but five at most are described. A frame that is
            // wrong throughout gives five descriptions and then the total from the check after the
            // loops.
            if (!ok(m, v) && ++wrong <= 5)
                ADD_FAILURE() << "cell " << c << "," << r << " shows '" << v.ch << "' fg " << v.fg << " bg " << v.bg
                              << " reverse " << v.reverse << " bold " << v.bold << " blink " << v.blink << ", model "
                              << int(m.ch) << " attr " << int(m.attr);
        }
    EXPECT_EQ(wrong, 0);
}

// The terminal shows scr: every glyph, its colours; blanks by background.
void expectshows(const vscreen& t, const screenbuf& scr, bool utf8, int rows = scrrows)
{
    // Foreground and blink are skipped for blanks because showattr lets a blank keep those the
    // terminal already has. After text in 0x5E, a blank of 0x17 is sent as 0x1E: background 1 as
    // asked, foreground 14 left over.
    expectcells(t, scr, rows, [&](const cell& m, const testkit::vcell& v) {
        std::string want = utf8 ? std::string(cp437utf8(m.ch)) : std::string(1, cp437ascii(m.ch));
        // The background is three bits wide since bit 7 of the attribute is blink: 0x8E is colour
        // 14 on 0, blinking, not a background of 8.
        return v.ch == want && v.bg == (m.attr >> 4 & 7) &&
               (blankcell(m) || (v.fg == (m.attr & 15) && v.blink == ((m.attr & 0x80) != 0)));
    });
}

screenbuf blankscreen(uint8_t attr)
{
    screenbuf s;
    // One background throughout also makes row 25 count as blank, so a window of 24 rows suffices
    // until a test writes to that row.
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
    // Code 255 is a no-break space, two bytes in UTF-8 but one plain space in ASCII. Code 0 is a
    // space in both, so an empty cell puts no NUL in the output.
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
        // Testing byte by byte works for UTF-8 because the bytes of a multibyte character are all
        // 0x80 or above; a byte below 0x20 can come from nothing but a real control character.
        for (char b : u)
            EXPECT_FALSE(static_cast<unsigned char>(b) < 0x20 || b == 0x7f) << "control byte in code " << c;
        char a = cp437ascii(static_cast<uint8_t>(c));
        EXPECT_TRUE(a >= 0x20 && a < 0x7f) << c;
        char32_t cp = utf8decode(u);
        // The way back is checked for the upper half alone. Codes 0 and 32 both come out as a
        // space, so one code point can't lead back to each of them.
        if (c >= 0x80) {
            EXPECT_EQ(unicp437(cp), c) << c;
        }
    }
    EXPECT_EQ(unicp437(0x20AC), -1);  // €
}

TEST(Encoder, SgrColoursInSixteenColourMode)
{
    // Indexed by DOS colour: 1 is blue, which ANSI numbers 4, hence 34, and its bright form 9
    // gives 94.
    const int fg[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
    const int bg[8] = {40, 44, 42, 46, 41, 45, 43, 47};
    // Starting from -1 makes encsgr reset and name both colours, so each of the 128 pairs yields
    // the full sequence.
    for (int f = 0; f < 16; ++f)
        for (int b = 0; b < 8; ++b)
            EXPECT_EQ(encsgr(-1, b << 4 | f, false),
                      "\x1b[0;" + std::to_string(fg[f]) + ";" + std::to_string(bg[b]) + "m")
                << f << " on " << b;
}

TEST(Encoder, SgrSendsOnlyWhatChanged)
{
    struct c {
        int from, to;
        bool tc;
        std::string sgr;
    };
    // Changes come in the order foreground, background, blink. From 0x17 to 0x1E the background
    // stays 1 and colour 14 is ANSI 3 plus 90, so 93 goes out alone. From -1 the leading 0 has
    // already ended any blink, so a 5 may follow but a 25 isn't needed.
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
    for (bool utf8 : {true, false}) {
        for (bool tc : {false, true}) {
            encstate e;
            e.utf8 = utf8;
            e.truecolor = tc;
            screenbuf s = blankscreen(0x17);
            // Glyph and attribute share the number, so one frame covers all 256 of both. They fill
            // rows 3 to 6: code 255 lands in row 6, column 16.
            for (int c = 0; c < 256; ++c)
                s[static_cast<std::size_t>(c / 80 + 2)][static_cast<std::size_t>(c % 80)] =
                    cell{static_cast<uint8_t>(c), static_cast<uint8_t>(c)};
            std::string out;
            encframe(e, s, 5, 5, true, out);
            if (tc) {
                EXPECT_NE(out.find("38;2;"), std::string::npos);
            }
            // Larger than the screen, so the drawing must rely on positions sent and not on the
            // terminal's edges falling at column 80 and row 25.
            vscreen t = terminal(100, 30);
            t.feed(out);
            expectshows(t, s, utf8);
            EXPECT_EQ(t.x, 5);
            EXPECT_EQ(t.y, 5);
            EXPECT_TRUE(t.cursor);
            // Escape sequences are ASCII too, so the whole output can be held to seven bits, not
            // just the glyphs.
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
    encframe(e, s, 1, 1, false, out);
    out.clear();
    encframe(e, s, 1, 1, false, out);
    // Silence here needs the cursor state remembered as well: the first frame sent the hiding
    // sequence, and a second one would show up as output.
    EXPECT_EQ(out, "") << "nothing changed";

    // Row 12, column 9. The full frame ended in column 80, after which the column is unknown, so
    // the move has to be absolute; the colours are still 0x17 and cost nothing.
    s[11][8] = cell{'a', 0x17};
    encframe(e, s, 1, 1, false, out);
    EXPECT_EQ(out, "\x1b[12;9Ha");

    out.clear();
    // Writing 'a' left the cursor in column 10, where 'b' goes. The next cell changes both
    // colours: 14 is 93 and background 5 is 45.
    s[11][9] = cell{'b', 0x17};
    s[11][10] = cell{'c', 0x5E};
    encframe(e, s, 1, 1, false, out);
    EXPECT_EQ(out, "b\x1b[93;45mc") << "adjacent cells: no move";

    out.clear();
    // The cursor stands in column 12 and the target is 21, a gap of 9, beyond the 3 cells moveto
    // would rewrite. Column 1 of the next row is then reached by CR LF.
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

    out.clear();
    // The cursor is in column 9 and the blank in column 10. Rewriting the 'a' between would be one
    // byte, but it is 0x17 while the terminal is set to 0x5E, so moveto steps right instead. The
    // cursor, then in column 11, goes back by one backspace.
    s[11][9] = cell{' ', 0x5E};  // Backspace echoed: 8, 32, 8
    encframe(e, s, 10, 12, true, out);
    EXPECT_EQ(out, "\x1b[C \b");
}

TEST(Encoder, RandomChangesAlwaysLeaveTheTerminalShowingTheScreen)
{
    // A fixed seed repeats the same frames on each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    encstate e;
    // With 81 columns the cursor moves on to column 81 after column 80 is written, where an
    // 80-column terminal would hold it; the encoder must do right without knowing which.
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
            // Two runs in three use 0x17, so neighbours often share colours and short gaps get
            // rewritten; the rest take any attribute, blink included.
            auto attr = static_cast<uint8_t>(rng() % 3 == 0 ? rng() : 0x17);
            // Runs are cut at column 80. Three characters in four are printable ASCII, the others
            // any code at all.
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
    // Comparing cells once at the end suffices to catch most slips: a cell sent wrongly is
    // recorded as sent, so later frames leave it wrong until something overwrites it.
    expectshows(t, s, true);
}

TEST(Encoder, RowTwentyFiveIsBlankWhenItShowsNothing)
{
    struct {
        const char* name;
        cell put;  // at column 40 of row 25 of a screen of grey on blue
        int cury;  // the cursor's row, shown
        bool blank;
    } cases[] = {
        {"all blanks", {' ', 0x17}, 1, true},
        {"another foreground and blink", {' ', 0x9E}, 1, true},
        {"NUL and 255 are blanks too", {0, 0x17}, 1, true},
        {"255", {255, 0x17}, 1, true},
        {"a character", {'x', 0x17}, 1, false},
        {"a line drawing character", {0xC4, 0x17}, 1, false},
        {"a blank of another background (a shadow)", {' ', 0x07}, 1, false},
        {"the cursor shown there", {' ', 0x17}, 25, false},
    };
    for (const auto& c : cases) {
        screenbuf s = blankscreen(0x17);
        // The attribute 0x9E passes as blank because lastrowblank masks with 0x70, giving 0x10
        // just as 0x17 does; 0x07 gives 0 and makes the row count as showing something.
        s[24][39] = c.put;
        EXPECT_EQ(lastrowblank(s, c.cury, true), c.blank) << c.name;
        EXPECT_EQ(rowsneeded(s, c.cury, true), c.blank ? 24 : 25) << c.name;
    }
    screenbuf s = blankscreen(0x17);
    EXPECT_TRUE(lastrowblank(s, 25, false)) << "the cursor hidden on row 25";
}

TEST(Encoder, TheNoticeNamesBothSizesAndCtrlCWrappedToTheWindow)
{
    EXPECT_EQ(smallnotice(80, 24, 25),
              "This window is 80x24; the screen needs 80x25.\nMake it larger, or press Ctrl-C to end the program.");
    // "This window is" takes 14 columns, and a space with "20x10;" would make 21, one too many for
    // 20.
    EXPECT_EQ(smallnotice(20, 10, 24),
              "This window is\n20x10; the screen\nneeds 80x24.\nMake it larger, or\npress Ctrl-C to end\nthe program.");
    // "is 12x2; the" is exactly 12 wide: a line may fill the width, and the text left over after
    // the second line is dropped.
    EXPECT_EQ(smallnotice(12, 2, 24), "This window\nis 12x2; the") << "as many lines as rows";
    EXPECT_EQ(smallnotice(5, 1, 24), "This");
    EXPECT_EQ(smallnotice(3, 1, 24), "Thi") << "a word wider than the window cut";
}

// A window of 24 rows shows rows 1-24 while row 25 is blank; once a screen
// writes row 25 the notice shows until row 25 is blank again or the window
// grows; narrower than 80 or lower than 24 always the notice. What is
// drawn behind the notice shows once the screen comes back.
TEST(Encoder, WindowSizesShowTheScreenOrTheNotice)
{
    // The reset comes before the erase, so that the cleared window takes the terminal's own
    // colours and not the last ones set.
    const std::string wipe = "\x1b[0m\x1b[H\x1b[2J";
    struct {
        const char* name;
        int cols, rows;
        bool writes25;  // the screen puts a character on row 25
        int need;       // rows named by the notice; 0: the screen shows
    } cases[] = {
        {"80x25", 80, 25, false, 0},
        {"80x25, row 25 written", 80, 25, true, 0},
        {"80x24", 80, 24, false, 0},
        {"80x24, row 25 written", 80, 24, true, 25},
        {"100x40", 100, 40, true, 0},
        {"120x24", 120, 24, false, 0},
        {"79x30", 79, 30, false, 24},
        {"80x23", 80, 23, false, 24},
        {"60x20, row 25 written", 60, 20, true, 25},
    };
    for (const auto& c : cases) {
        encstate e;
        encsize(e, c.cols, c.rows);
        screenbuf s = blankscreen(0x17);
        // A corner glyph that the notice can't contain, used below to show that no part of the
        // screen is drawn with it.
        s[4][2] = cell{0xDA, 0x1E};
        s[23][79] = cell{'z', 0x1F};  // row 24, column 80
        if (c.writes25)
            s[24][0] = cell{'q', 0x17};
        vscreen t = terminal(c.cols, c.rows);
        std::string out;
        // The cursor is shown on row 24, since on row 25 it would by itself make the screen need
        // 25 rows and spoil the cases where that row is blank.
        encframe(e, s, 10, 24, true, out);
        t.feed(out);
        ASSERT_TRUE(t.clean()) << c.name << ": " << t.odd;
        EXPECT_EQ(e.notice, c.need != 0) << c.name;
        if (c.need) {
            std::string want = smallnotice(c.cols, c.rows, c.need);
            std::string lines;
            // A line feed alone moves down without returning to column 1, so each line break of
            // the notice must reach the terminal as CR LF.
            for (char ch : want)
                lines += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
            // Equality over the whole output also shows that encframe returns after the notice,
            // sending neither cells nor a cursor sequence.
            EXPECT_EQ(out, wipe + lines) << c.name;
            EXPECT_TRUE(t.shows("This window is " + std::to_string(c.cols) + "x" + std::to_string(c.rows) + ";"))
                << c.name << ":\n"
                << t.text();
            EXPECT_EQ(out.find("┌"), std::string::npos) << c.name;
            continue;
        }
        expectshows(t, s, true, c.rows < scrrows ? c.rows : scrrows);
        EXPECT_EQ(t.y, 24) << c.name << ": the cursor";
        EXPECT_EQ(t.x, 10) << c.name;
    }

    // 80x24: the notice comes and goes with what row 25 holds.
    encstate e;
    encsize(e, 80, 24);
    vscreen t = terminal(80, 24);
    screenbuf s = blankscreen(0x17);
    std::string out;
    encframe(e, s, 1, 1, false, out);
    s[24][5] = cell{'!', 0x17};
    // Appended to the first frame without clearing, so the terminal gets the screen and then the
    // notice in the order they were made.
    encframe(e, s, 1, 1, false, out);
    t.feed(out);
    EXPECT_TRUE(e.notice);
    EXPECT_TRUE(t.shows("the screen needs 80x25.")) << t.text();
    out.clear();
    // This change isn't recorded as sent either. It appears later because leaving the notice
    // redraws the whole screen instead of comparing cells.
    s[6][6] = cell{'y', 0x1E};  // drawn behind the notice
    encframe(e, s, 1, 1, false, out);
    EXPECT_EQ(out, "") << "the notice is drawn once";
    s[24][5] = cell{' ', 0x17};
    encframe(e, s, 1, 1, false, out);
    t.feed(out);
    EXPECT_FALSE(e.notice);
    expectshows(t, s, true, 24);

    // The window shrinks behind the notice: it says the new size.
    s[24][5] = cell{'!', 0x17};
    // encsize also forgets the notice and its text, so the next frame writes it anew; the model
    // terminal has to be resized separately.
    encsize(e, 70, 24);
    t.resize(70, 24);
    out.clear();
    encframe(e, s, 1, 1, false, out);
    t.feed(out);
    EXPECT_TRUE(t.shows("This window is 70x24; the screen needs 80x25.")) << t.text();
    encsize(e, 0, 0);  // unknown size reads as 80x25
    out.clear();
    encframe(e, s, 1, 1, false, out);
    // A fresh terminal will do, because the size change forces a full redraw that depends on
    // nothing shown before.
    vscreen full = terminal(80, 25);
    full.feed(out);
    expectshows(full, s, true);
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
    // Code 7 is in column 8, as columns start at 1 and codes at 0; sent raw it would ring the
    // bell.
    EXPECT_EQ(t.at(8, 1).ch, "•");
    EXPECT_EQ(t.at(33, 1).ch, "⌂");
}

// How a cell looks without colours.
struct monolook {
    // The order differs from the encoder's own struct of this name, which has bold first and
    // reverse last; the tables below depend on this one.
    bool reverse, bold, blink;
    bool operator==(const monolook&) const = default;
};

monolook lookof(const testkit::vcell& v) { return {v.reverse, v.bold, v.blink}; }

// The terminal shows scr's characters in no colour at all, each cell as
// look(cell) says: a blank in reverse video with its bold and blink too, a
// blank without only as not reversed.
template <typename F>
void expectmono(const vscreen& t, const screenbuf& scr, F look)
{
    expectcells(t, scr, scrrows, [&](const cell& m, const testkit::vcell& v) {
        monolook want = look(m.attr);
        return v.ch == std::string(cp437utf8(m.ch)) && v.fg == -1 && v.bg == -1 &&
               (blankcell(m) && !want.reverse ? !v.reverse : lookof(v) == want);
    });
}

// Without colours: a cell whose background is lighter than its text in
// reverse video, bright text in bold, blink kept; each in a run of blanks
// between cells of other looks.
TEST(Encoder, WithoutColoursEveryCellStaysReadable)
{
    // Reverse follows weighted lightness, not colour numbers. Blue on its own weighs 114 * 170 =
    // 19380 against 0 for black, so 0x10 is reversed. Brown weighs 100725 and green 99790, so 0x62
    // is reversed and 0x26 isn't.
    const struct {
        int attr;
        monolook look;
    } cases[] = {
        {0x17, {false, false, false}},  // grey on blue: the combiner's box
        {0x5E, {false, true, false}},   // bright yellow on magenta: a field
        {0x70, {true, false, false}},   // black on grey: the installer's box
        {0xF0, {true, false, true}},    // blinking, black on grey
        {0x10, {true, false, false}},   // black on blue
        {0x71, {true, false, false}},   // blue on grey
        {0x7F, {false, true, false}},   // white on grey
        {0x78, {true, true, false}},    // dark grey on grey
        {0x8E, {false, true, true}},    // blinking bright yellow on black
        {0x07, {false, false, false}}, {0x0F, {false, true, false}}, {0xF8, {true, true, true}},
        {0x4F, {false, true, false}},  {0x62, {true, false, false}},  // green on brown
        {0x26, {false, false, false}},                                // brown on green
    };
    auto look = [&](int attr) {
        for (const auto& c : cases)
            if (c.attr == attr)
                return c.look;
        // Needed for a return value on every path; each attribute this test puts on the screen is
        // in the table.
        return monolook{false, false, false};
    };
    screenbuf s = blankscreen(0x07);
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        auto& row = s[k + 1];
        auto a = static_cast<uint8_t>(cases[k].attr);
        // Blanks follow the case's own letter, a bold one and a blinking bold reversed one, so
        // leftovers of each kind get tried. After 'C', a blank of 0x17 becomes 0x88 and costs just
        // the 27 that ends reverse.
        row[2] = cell{'A', a};
        row[3] = row[4] = cell{' ', a};
        row[5] = cell{'B', 0x0F};
        row[6] = cell{' ', a};
        row[7] = cell{'C', 0xF8};
        row[8] = cell{' ', a};
        row[9] = cell{0xDB, a};
    }
    encstate e;
    e.mono = true;
    std::string out;
    encframe(e, s, 1, 1, false, out);
    vscreen t = terminal(80, 25);
    t.feed(out);
    expectmono(t, s, look);

    // Changed cell by cell, the same as drawn whole.
    std::mt19937 rng(11);
    for (int round = 0; round < 50; ++round) {
        for (int n = 0; n < 40; ++n) {
            const auto& c = cases[rng() % std::size(cases)];
            // Row 25 is left alone, and two cells in three are blanks, where the choice of look is
            // hardest.
            s[rng() % 24][rng() % 80] =
                cell{static_cast<uint8_t>(rng() % 3 ? ' ' : 'a' + rng() % 26), static_cast<uint8_t>(c.attr)};
        }
        out.clear();
        encframe(e, s, 1, 1, false, out);
        t.feed(out);
        expectmono(t, s, look);
        // Stops at the first bad round, as the wrong cells would mostly be reported again in those
        // that follow.
        if (HasFailure())
            return;
    }
}

TEST(Encoder, MonochromeSgrSendsOnlyWhatChanged)
{
    const struct {
        int from, to;
        std::string sgr;
    } cases[] = {
        {-1, 0x07, "\x1b[0m"},    {-1, 0x17, "\x1b[0m"},      {-1, 0xF8, "\x1b[0;1;5;7m"},
        {0x17, 0x5E, "\x1b[1m"},  {0x5E, 0x70, "\x1b[22;7m"}, {0x70, 0x8E, "\x1b[1;5;27m"},
        {0x8E, 0x0E, "\x1b[25m"}, {0x17, 0x07, ""},  // the same look
        {0x70, 0x10, ""},         {0x5E, 0x4F, ""},
    };
    for (const auto& k : cases)
        EXPECT_EQ(encmonosgr(k.from, k.to), k.sgr) << k.from << " to " << k.to;
}

TEST(Encoder, EnvironmentPicksCharacterSetAndColours)
{
    struct c {
        const char* lcall;
        const char* lang;
        const char* colorterm;
        bool utf8, tc;
    };
    // LC_ALL outranks LANG, so the second case isn't UTF-8 although LANG says so. COLORTERM must
    // match one of two exact words, and "yes" is neither.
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
        // LC_CTYPE ranks between the other two, so a value inherited from the user's shell would
        // override LANG and change the results.
        unsetenv("LC_CTYPE");
        // A new state starts with utf8 true, so the cases expecting false show that encenv really
        // sets it.
        encstate e;
        encenv(e);
        EXPECT_EQ(e.utf8, k.utf8) << (k.lcall ? k.lcall : "-") << " " << (k.lang ? k.lang : "-");
        EXPECT_EQ(e.truecolor, k.tc) << (k.colorterm ? k.colorterm : "-");
    }
}

TEST(Encoder, NoColorOrATerminalOfFewColoursDrawsWithoutColours)
{
    // The part before the first dash must match a whole name: "vt1000" isn't "vt100", and in
    // "ms-vt100" that part is "ms". Later parts count just as "m", "mono" or "m" and a digit,
    // which "vt100" isn't.
    const struct {
        const char* nocolor;
        const char* term;
        bool mono;
    } cases[] = {
        {nullptr, "xterm-256color", false}, {"", "xterm-256color", false},  // empty: as if unset
        {"1", "xterm-256color", true},      {"0", "linux", true},           // any value
        {nullptr, "linux-m", true},         {nullptr, "xterm-mono", true},
        {nullptr, "putty-m1", true},        {nullptr, "vt100", true},
        {nullptr, "vt220-8bit", true},      {nullptr, "vt52", true},
        {nullptr, "vt525", false},          {nullptr, "vt1000", false},
        {nullptr, "xterm-color", false},    {nullptr, "screen.linux", false},
        {nullptr, "tmux-256color", false},  {nullptr, "rxvt-unicode-256color", false},
        {nullptr, "ms-vt100", false},       {nullptr, nullptr, false},
    };
    for (const auto& k : cases) {
        for (auto [n, v] : {std::pair{"NO_COLOR", k.nocolor}, {"TERM", k.term}})
            v ? setenv(n, v, 1) : unsetenv(n);
        encstate e;
        encenv(e);
        EXPECT_EQ(e.mono, k.mono) << (k.nocolor ? k.nocolor : "-") << " " << (k.term ? k.term : "-");
    }
    // The environment belongs to the whole process, so a value left here would reach later tests
    // that call encenv.
    unsetenv("NO_COLOR");
}

}  // namespace
