#include "combiner/combine.h"

#include <random>

#include <csignal>
#include <cstring>
#include <sys/wait.h>

#include "combiner/batch.h"
#include "combiner/tests/combtest.h"
#include "dos/files/dosname.h"
#include "dos/files/fileseams.h"
#include "dos/files/pairput.h"
#include "dos/files/newfile.h"
#include "dos/terminal/terminalseams.h"
#include "testkit/placelog.h"

namespace {

using strings = std::vector<std::string>;

// The kinds of run a test asks for through the second data file: the merge gets every line it
// needs, the second file runs out in the middle of the merge, or the second file holds nothing at
// all.
enum runkind { complete, defectiveb, emptyb };

// Tests of one table call SetUp and TearDown themselves around each case, on top of the calls the
// test framework makes around the whole test.
class Engine : public Comb {
protected:
    // The engine's messages use whatever colours are current, so the checks for grey on blue hold
    // only because these are set here. Only the empty data file's screen changes the background
    // itself.
    void SetUp() override
    {
        Comb::SetUp();
        // The screen the confirmation leaves.
        textcolor(7);
        textbackground(1);
        // The screen is cleared after the colours are chosen, so the blank cells that the
        // whole-row checks look at carry these colours too.
        clrscr();
        cursoff();
    }

    // Runs the engine; nothing when it came back.
    std::optional<programend> engine(const std::string& keys = "", int16_t skippge = 0,
                                     const std::string& pro = "T.PRO", const std::string& d1 = "A.DTA",
                                     const std::string& d2 = "B.DTA")
    {
        // Keys left by an earlier run in the same test are dropped first. With an empty string the
        // engine's wait for a key finds no input, and the run ends there with inputended set and
        // the message still on the screen.
        setkeys({});
        addkeys(keys);
        // The engine keeps string views of these arguments for its failure screens, so the strings
        // must live until the run is over; as parameters of this method they do.
        return runflow([&] { combine(pro, d1, d2, skippge, "current"); });
    }

    // Hidden before a run, so that a later check of the cursor tells whether the engine left it
    // alone. The reset exit is the one that has to show it again.
    static void cursoff() { setcursortype(0x20, 7); }

    static bool scratchleft()
    {
        // The prefix is that of the private files in which the engine builds the duplicate and the
        // merge before renaming them. No input or output name in these tests begins with it, so
        // any hit is a leftover.
        for (const auto& n : names())
            if (n.starts_with("vx"))
                return true;
        return false;
    }

    // B.DTA for each kind of run with the profile of one question of one
    // choice (bypass 3, max 4): four lines, two (the merge runs out), none.
    static std::string bfor(runkind k)
    {
        return k == complete ? data("1,1,0,0,0", 4, 1, 1) : k == defectiveb ? data("1,1,0,0,0", 2, 1, 1) : "";
    }
};

// Rows 5 and 7 are where the failure screens put their text, so a run that ended unexpectedly
// names its reason in the test's report.
std::string shown() { return rowtext(5) + "|" + rowtext(7); }

// Byte order, in which capitals come before small letters, so the place of an output in the list
// changes with the spelling it has on disk.
strings sorted(strings v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// Body lines as the engine writes them.
std::string body(const std::vector<std::pair<int, int>>& lines)
{
    // Only fit for lines with both numbers already summed: nothing is checked for 16 bits here,
    // and the line end is the carriage return and line feed the engine writes even when its inputs
    // had bare line feeds.
    std::string s;
    for (auto [a, b] : lines)
        s += std::to_string(a) + "," + std::to_string(b) + "\r\n";
    return s;
}

// The i-th (1-based) line of data(hdr, lines, a, b) as numbers.
std::pair<int, int> line(int i, int a, int b) { return {a + i - 1, b + i - 1}; }

// The plainest complete run. The choices sum to 5, so a block is 5 + 1 + 2 = 8 lines, and one
// block plus one line per question makes 10, just what both files hold.
TEST_F(Engine, WaitNoticeThenBothOutputs)
{
    put("T.PRO", profile(2, 1, {3, 2}));
    put("A.DTA", data("3,2,0,5,1", 10, 1, 100));
    put("B.DTA", data("4,2,0,6,2", 10, 1000, -50));
    EXPECT_FALSE(engine());
    // The notice stays on the screen after a complete run, as the engine clears nothing on its way
    // back to the caller.
    EXPECT_TRUE(cellsare(20, 5, "Please wait - creating files", greyonblue));
    EXPECT_FALSE(cursorvisible());
    std::vector<std::pair<int, int>> want;
    // The first wanted line is 1 + 1000 and 100 - 50, so 1001,50; the tenth is 10 + 1009 and 109 -
    // 41, so 1019,68.
    for (int i = 1; i <= 10; ++i)
        want.push_back({1 + i - 1 + 1000 + i - 1, 100 + i - 1 - 50 + i - 1});
    EXPECT_EQ(get("combined.dta"), "7,2,0,11,3\r\n" + body(want));
    EXPECT_EQ(get("combined.pro"), profile(2, 1, {3, 2}));
    // The exact list shows that both private files were renamed into place and that no temps.dta
    // remains.
    EXPECT_EQ(names(), (strings{"A.DTA", "B.DTA", "T.PRO", "combined.dta", "combined.pro"}));
    EXPECT_EQ(beepcount(), 0);
}

// The worked examples of the block arithmetic: demog, field 3 of each
// header, the lines each file must supply and how the output is made.
TEST_F(Engine, BlockArithmetic)
{
    // A block is 8 lines for the counts {3, 2}. With demog 3 and field 3 in the first file only,
    // there are 4 blocks, so max is 8 * 4 + 2 = 34; the second file is left out of the first block
    // and supplies 34 - 8 = 26. With demog 1 no block is added, but the first one still belongs to
    // the flagged file alone, so the other supplies 10 - 8 = 2.
    struct bcase {
        const char* name;
        int demog;
        int skip1, skip2;
        int q;
        std::vector<int> counts;
        int max, lines1, lines2;
        int alone1, alone2;  // leading output lines carrying one file alone
    } cases[] = {
        {"both zero, demog 1", 1, 0, 0, 2, {3, 2}, 10, 10, 10, 0, 0},
        {"only the first has field 3", 3, 2, 0, 2, {3, 2}, 34, 34, 26, 8, 0},
        {"only the second has field 3", 3, 0, 5, 2, {3, 2}, 34, 26, 34, 0, 8},
        {"both have field 3", 3, 1, 1, 2, {3, 2}, 34, 34, 34, 0, 0},
        {"neither has field 3", 3, 0, 0, 2, {3, 2}, 26, 26, 26, 0, 0},
        {"demog 1 keeps n at 1", 1, 0, 4, 2, {3, 2}, 10, 2, 10, 0, 8},
        {"no questions", 2, 0, 0, 0, {}, 2, 2, 2, 0, 0},
        {"negative field 3 sets no flag", 3, -1, 0, 2, {3, 2}, 26, 26, 26, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        put("T.PRO", profile(c.q, c.demog, c.counts));
        // Field 2 is 9 in both headers, a value no case has as its question count, so the output
        // shows that the count comes from the profile and not from the data files.
        std::string h1 = "3,9," + std::to_string(c.skip1) + ",5,1";
        std::string h2 = "4,9," + std::to_string(c.skip2) + ",6,2";
        // Exactly as many lines as needed: one more read would be defective.
        put("A.DTA", data(h1, c.lines1, 10, 20));
        put("B.DTA", data(h2, c.lines2, 500, 700));
        ASSERT_FALSE(engine()) << shown();
        std::vector<std::pair<int, int>> want;
        for (int j = 1; j <= c.max; ++j) {
            // The file left out counts as 0,0. Its own first line is then used right after the
            // first block, so its index lags behind the output line by the length of that block.
            std::pair<int, int> a{0, 0}, b{0, 0};
            if (j <= c.alone2)
                b = line(j, 500, 700);
            else if (j <= c.alone1)
                a = line(j, 10, 20);
            else {
                a = line(j - c.alone2, 10, 20);
                b = line(j - c.alone1, 500, 700);
            }
            want.push_back({a.first + b.first, a.second + b.second});
        }
        std::string hdr = "7," + std::to_string(c.q) + "," + std::to_string(c.skip1 + c.skip2) + ",11,3\r\n";
        EXPECT_EQ(get("combined.dta"), hdr + body(want));
        TearDown();
    }
}

// Signs, leading blanks and leading zeros are taken in and a text without digits counts as 0,
// while the output has none of them. Field 3 becomes 0 + -3 = -3, which is not above 0 and so adds
// no block: one body line, 12 + 3 and 7 + 4.
TEST_F(Engine, NumbersAreReadTheRuntimeWayAndWrittenPlainly)
{
    put("T.PRO", "0,1,\r\n");
    put("A.DTA", "+1, 2,0,4,5\r\n12,7\r\n");
    put("B.DTA", "1,x,  -3,0004,0\r\n3, 0004\r\n");
    ASSERT_FALSE(engine()) << shown();
    EXPECT_EQ(get("combined.dta"), "2,0,-3,8,5\r\n15,11\r\n");
}

// With no question and demog 1 the body is a single line. The line without a comma behind it would
// make the file defective if it were read, so this run fails as soon as the merge goes one line
// too far.
TEST_F(Engine, LinesTheMergeDoesNotNeedAreNotRead)
{
    put("T.PRO", "0,1,\r\n");
    put("A.DTA", "1,0,0,0,0\r\n1,1\r\nrubbish\r\n");
    put("B.DTA", "1,0,0,0,0\r\n2,2\r\n9,9\r\n");
    ASSERT_FALSE(engine()) << shown();
    EXPECT_EQ(get("combined.dta"), "2,0,0,0,0\r\n3,3\r\n");
}

// The duplicate is the profile's text: carriage returns dropped, each
// newline CR LF, nothing after a Ctrl-Z; the walk's part and the rest after
// it alike, the rest over several buffers.
TEST_F(Engine, TheDuplicateFollowsTheTextConventions)
{
    std::string walked = "1,1,\nQ,1\nh\r\nh\nh\nc\n";
    std::string line = "a line of the trailer\r\n", longtrailer;
    while (longtrailer.size() < 3 * tbufsize)
        longtrailer += line;
    struct dcase {
        const char* name;
        std::string rest, want;
    } cases[] = {
        {"a short trailer",
         "trailer kept\n\x1a"
         "after ctrl-z\n",
         "trailer kept\r\n"},
        {"a stray carriage return", "tra\riler\r\r\n", "trailer\r\n"},
        {"a trailer over several buffers",
         longtrailer + "last\x1a"
                       "after\r\n",
         longtrailer + "last"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        put("T.PRO", walked + c.rest);
        put("A.DTA", data("1,1,0,0,0", 4, 0, 0));
        put("B.DTA", data("1,1,0,0,0", 4, 0, 0));
        ASSERT_FALSE(engine()) << shown();
        EXPECT_TRUE(get("combined.pro") == "1,1,\r\nQ,1\r\nh\r\nh\r\nh\r\nc\r\n" + c.want);
        TearDown();
    }
}

// The walk passes a question's lines a stretch of the text at a time:
// lines of every ending, across buffers and longer than one, reach the
// duplicate as they would a character at a time; a last line of carriage
// returns only is no line, and the profile then ends inside its question.
TEST_F(Engine, TheWalkPassesEveryKindOfLine)
{
    const int choices = 30000;
    std::string lines, want;
    for (int k = 0; k < choices; ++k) {
        std::string n = std::to_string(k);
        const std::string kinds[][2] = {{"choice " + n + "\r\n", "choice " + n},
                                        {"choice " + n + "\n", "choice " + n},
                                        {"cho\rice " + n + "\r\r\n", "choice " + n},
                                        {"\r\n", ""},
                                        {"\r\r\n", ""},
                                        {std::string(3 * tbufsize, 'x') + "\r\n", std::string(3 * tbufsize, 'x')}};
        const auto& kind = kinds[k == choices / 2 ? 5 : k % 5];
        lines += kind[0];
        want += kind[1] + "\r\n";
    }
    std::string head = "1,0,\r\nQ," + std::to_string(choices) + "\r\nh\r\nh\nh\r\n";
    std::string wanthead = "1,0,\r\nQ," + std::to_string(choices) + "\r\nh\r\nh\r\nh\r\n";
    put("T.PRO", head + lines + "end\x1a" + "after\r\n");
    put("A.DTA", data("1,0,0,0,0", 1, 0, 0));
    put("B.DTA", data("1,0,0,0,0", 1, 0, 0));
    ASSERT_FALSE(engine()) << shown();
    EXPECT_TRUE(get("combined.pro") == wanthead + want + "end");

    SetUp();
    put("T.PRO", head + lines.substr(0, lines.rfind("choice")) + "\r");
    put("A.DTA", data("1,0,0,0,0", 1, 0, 0));
    put("B.DTA", data("1,0,0,0,0", 1, 0, 0));
    auto end = engine();
    ASSERT_TRUE(end);
    EXPECT_TRUE(rowis(5, 5, "T.PRO is not a valid profile file", greyonblue));
}

// Questions of very short lines, many line feeds to a stretch of the text:
// the walk passes exactly each question's lines, so every question line
// is met where it stands; a profile one line short is refused.
TEST_F(Engine, TheWalkCountsShortLinesExactly)
{
    std::string pro = "40,0,\r\n";
    for (int j = 0; j < 40; ++j) {
        pro += "Q" + std::to_string(j) + "," + std::to_string(j % 7) + "\r\n";
        pro += j % 3 ? "h\r\n\n\r\n" : "\n\n\n";
        for (int k = 0; k < j % 7; ++k)
            pro += k % 2 ? "c\r\n" : "\n";
    }
    for (bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "whole" : "a line short");
        SetUp();
        // The last question's last line is "c\r\n".
        put("T.PRO", whole ? pro : pro.substr(0, pro.size() - 3));
        put("A.DTA", data("1,40,0,0,0", 40, 1, 2));
        put("B.DTA", data("1,40,0,0,0", 40, 3, 4));
        auto end = engine();
        if (whole) {
            ASSERT_FALSE(end) << shown();
            std::string want = "2,40,0,0,0\r\n";
            for (int i = 0; i < 40; ++i)
                want += std::to_string(4 + 2 * i) + "," + std::to_string(6 + 2 * i) + "\r\n";
            EXPECT_EQ(get("combined.dta"), want);
        } else {
            ASSERT_TRUE(end);
            EXPECT_TRUE(rowis(5, 5, "T.PRO is not a valid profile file", greyonblue));
        }
    }
}

// Combining into a file that is itself an input works because the sums go to a private file and
// replace the input only once everything is read. Both spellings on disk and both argument places
// are tried, as either data file may be the one replaced.
TEST_F(Engine, CombinedDtaAsAnInput)
{
    put("T.PRO", "0,1,\r\n");
    for (const char* spelled : {"combined.dta", "COMBINED.DTA"}) {
        SCOPED_TRACE(spelled);
        for (int first = 0; first < 2; ++first) {
            // Written again for each round, since the round before replaced it with the sum;
            // otherwise the second round would add to 11,22.
            put(spelled, "1,0,0,1,1\r\n10,20\r\n");
            put("B.DTA", "2,0,0,2,2\r\n1,2\r\n");
            ASSERT_FALSE(first ? engine("", 0, "T.PRO", "COMBINED.DTA", "B.DTA")
                               : engine("", 0, "T.PRO", "B.DTA", "COMBINED.DTA"));
            EXPECT_EQ(get(spelled), "3,0,0,3,3\r\n11,22\r\n");
            EXPECT_EQ(names(), sorted({"B.DTA", spelled, "T.PRO", "combined.pro"}));
        }
        // Without this the next spelling would stand beside the old file as a second name for the
        // same output.
        std::filesystem::remove(spelled);
    }
}

// Files are found whatever their case, and an output takes over the name its old file has on disk
// instead of adding a second one in small letters. TEMPS.DTA is no input here, so the complete run
// removes it under that spelling too.
TEST_F(Engine, CaseVariantNamesOnDisk)
{
    put("t.pro", profile(1, 1, {2}));
    put("a.Dta", data("1,1,0,0,0", 5, 1, 1));
    put("B.dta", data("1,1,0,0,0", 5, 1, 1));
    put("COMBINED.DTA", "old");
    put("Combined.Pro", "old");
    put("TEMPS.DTA", "old");
    ASSERT_FALSE(engine()) << shown();
    EXPECT_EQ(names(), (strings{"B.dta", "COMBINED.DTA", "Combined.Pro", "a.Dta", "t.pro"}));
    EXPECT_EQ(get("Combined.Pro"), profile(1, 1, {2}));
    EXPECT_EQ(get("COMBINED.DTA"), "2,1,0,0,0\r\n" + body({{2, 2}, {4, 4}, {6, 6}, {8, 8}, {10, 10}}));
}

// Several files on disk can be the same DOS name. After the run just one of them may be left,
// holding the new data, or a later read by that name could find stale contents. Which spelling
// survives is left open.
TEST_F(Engine, CasesCollapsingToOneOutput)
{
    put("T.PRO", "0,1,\r\n");
    put("A.DTA", "1,0,0,0,0\r\n1,1\r\n");
    put("B.DTA", "1,0,0,0,0\r\n1,1\r\n");
    put("combined.dta", "old");
    put("COMBINED.DTA", "old");
    put("Combined.Dta", "old");
    ASSERT_FALSE(engine()) << shown();
    std::vector<std::string> left;
    for (const auto& n : names())
        if (dosequal(n, "combined.dta"))
            left.push_back(n);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(get(left[0]), "2,0,0,0,0\r\n2,2\r\n");
}

// Each failure: its message, where it leaves the three outputs, and the
// exit it takes. combined.pro and combined.dta always stay as they were, a
// pair, and no scratch file is left.
TEST_F(Engine, WhatAFailureLeavesBehind)
{
    const std::string pro = profile(1, 1, {1});  // bypass 3, max 4
    const std::string good = data("1,1,0,0,0", 4, 1, 1);
    // The exit a failure takes: rule lets the page choose between hand-off and reset, reset
    // ignores the page, and neither ends the program without touching voxtal.def, the colours or
    // the cursor.
    enum wayout { rule, reset, neither };
    // The column x also tells the kinds of screen apart. The wait notice starts at column 20 and
    // has 28 characters, so a message printed right behind it starts at 48; the other messages
    // stand on a cleared screen.
    struct fcase {
        const char* name;
        bool haspro;
        std::string d1, d2;  // "-" for no such file
        int x;
        std::string text;
        int attr;
        std::string temps;  // "old" untouched, else the bytes
        wayout exit;
    } cases[] = {
        {"profile cannot be opened", false, good, good, 5, "Can't find T.PRO in this directory", greyonblue, "old",
         rule},
        {"first data file cannot be opened", true, "-", good, 5, "Can't find first data file. Press a key", greyonblue,
         "old", rule},
        {"second data file cannot be opened", true, good, "-", 5, "Can't find second data file. Press a key",
         greyonblue, "old", rule},
        {"first data file empty", true, "", good, 10, "Cannot add an empty data file. Press a key", greyonblack, "old",
         reset},
        {"second data file begins with ctrl-z", true, good,
         "\x1a"
         "1,1,0,0,0\r\n",
         10, "Cannot add an empty data file. Press a key", greyonblack, "old", reset},
        {"defective data file", true, good, data("1,1,0,0,0", 2, 1, 1), 48, "Defective data file", greyonblue,
         "2,1,0,0,0\r\n2,2\r\n4,4\r\n", neither},
    };
    for (int page : {0, 1}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", page " + std::to_string(page));
            // Each failure is run twice from a fresh start: without a key to look at the message
            // while it waits, then with one key to see the exit and the files.
            for (bool key : {false, true}) {
                SetUp();
                stub("voxtal.exe");
                put("voxtal.def", "held");
                if (c.haspro)
                    put("T.PRO", pro);
                if (c.d1 != "-")
                    put("A.DTA", c.d1);
                if (c.d2 != "-")
                    put("B.DTA", c.d2);
                put("combined.pro", "old");
                put("temps.dta", "old");
                put("combined.dta", "old");
                auto end = engine(key ? " " : "", static_cast<int16_t>(page));
                ASSERT_TRUE(end);
                // This also catches a failure that waits for a second key: the run with one key
                // would then end for lack of input.
                EXPECT_EQ(end->inputended, !key) << "waits for one key";
                // The status is 0 for every failure, the one through neither exit included, so a
                // calling program can't tell from it that nothing was combined.
                EXPECT_EQ(end->status, 0);
                if (!key) {
                    // The message, waiting for its key.
                    if (c.x == 48) {
                        // Checks notice and message as one string, since the defective data file's
                        // message is printed where the cursor stands, without clearing the screen.
                        EXPECT_TRUE(cellsare(20, 5, "Please wait - creating files" + c.text, greyonblue));
                    } else {
                        EXPECT_TRUE(rowis(5, c.x, c.text, c.attr));
                    }
                    if (c.text.starts_with("Can't find T")) {
                        EXPECT_TRUE(rowis(7, 5, "PRESS A KEY", greyonblue));
                    }
                    // The beep comes before the wait for the key, so it is already counted in the
                    // run that gets none.
                    EXPECT_EQ(beepcount(), 1);
                    TearDown();
                    continue;
                }
                EXPECT_EQ(get("combined.pro"), "old");
                // Only the merge that ran out changes temps.dta. The failures before it drop the
                // private files and never touch that name.
                EXPECT_EQ(get("temps.dta"), c.temps);
                for (const auto& n : names())
                    EXPECT_FALSE(n.starts_with("vx")) << "scratch file " << n << " left";
                EXPECT_EQ(get("combined.dta"), "old");
                // Page 1 starts voxtal.exe only for a failure that follows the exit rule; an empty
                // data file resets on either page.
                bool handoff = c.exit == rule && page == 1;
                bool resetexit = c.exit == reset || (c.exit == rule && page == 0);
                EXPECT_EQ(startedprog(), handoff ? "voxtal.exe" : "");
                // The placeholder text is still there when no exit wrote its record, so an exit
                // taken by mistake shows even where the screen looks right.
                EXPECT_EQ(get("voxtal.def"), handoff ? "\"current\",0,11" : resetexit ? "\"\",0,0" : "held");
                if (resetexit) {
                    EXPECT_TRUE(rowis(1, 1, "", greyonblack));
                    EXPECT_TRUE(cursorvisible());
                }
                if (c.exit == neither) {
                    EXPECT_FALSE(cursorvisible()) << "neither exit: cursor and colours stay";
                    EXPECT_TRUE(cellsare(48, 5, c.text, greyonblue));
                }
                TearDown();
            }
        }
    }
}

// Lines of any length count as one line and are read whole.
TEST_F(Engine, LongLines)
{
    // The engine reads the profile into short buffers: 100 characters for the first line and the
    // three lines after a question's line, 50 for a choice. Title, help and choice are longer
    // here, and if the rest of one counted as a further line, the second question would be looked
    // for in the wrong place.
    std::string pro = "2,1," + std::string(300, 'T') + "\r\n";
    pro += "Question " + std::string(200, 'q') + ",2\r\n" + std::string(150, 'h') + "\r\nh\r\nh\r\n";
    pro += std::string(120, 'c') + "\r\nc\r\n";
    pro += "Q2,1\r\nh\r\nh\r\nh\r\nc\r\n";
    put("T.PRO", pro);  // s 3, bypass 6, max 8
    // Field 5 is 7 behind 60 zeros, so the length of a number's text says nothing about its size;
    // with the 1 of the second file the output has 8.
    std::string d1 = "1,2,0,5," + std::string(60, '0') + "7\r\n";
    for (int i = 0; i < 8; ++i)
        d1 += std::string(30, '0') + "12, " + std::string(30, '0') + "3\r\n";
    put("A.DTA", d1);
    put("B.DTA", data("1,2,0,5,1", 8, 1, 1));
    ASSERT_FALSE(engine()) << shown();
    std::vector<std::pair<int, int>> want;
    for (int i = 1; i <= 8; ++i)
        want.push_back({12 + i, 3 + i});
    EXPECT_EQ(get("combined.dta"), "2,2,0,10,8\r\n" + body(want));
    EXPECT_EQ(get("combined.pro"), pro);
}

// Body lines read with room behind them in the buffer, where the merge
// takes a plain line (digits, a comma, digits, the line end) at once: the
// plain ones, and those that only look so, give what the DOS rule gives.
TEST_F(Engine, PlainLinesAndTheirLookalikes)
{
    // No question and demog 2 give blocks of one line and a body of two. The cases sit around the
    // edges of a plain line: five digits, a third number, a blank or carriage return before the
    // line end, an empty number. 32667 + 100 is 32767, the largest sum that fits, while 32768 is
    // refused as a number before any adding.
    struct pcase {
        const char* line;  // the first body line of the first data file
        const char* sum;   // its sum with 100,100; empty when defective
    } cases[] = {
        {"12,34\r\n", "112,134"},     {"9999,9999\r\n", "10099,10099"},
        {"0012,0034\r\n", "112,134"}, {"1,2\n", "101,102"},
        {"12345,1\r\n", "12445,101"}, {"00012,1\r\n", "112,101"},
        {"32667,1\r\n", "32767,101"}, {"32768,1\r\n", ""},
        {"1,99999\r\n", ""},          {"1,2,3\r\n", "101,102"},
        {"1,2 \r\n", "101,102"},      {"1,2\r\r\n", "101,102"},
        {",5\r\n", "100,105"},        {"5,\r\n", "105,100"},
        {"+5,-3\r\n", "105,97"},      {"5;3\r\n", ""},
        {"1,2x\r\n", "101,102"},      {"12\r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.line)));
        SetUp();
        put("T.PRO", "0,2,\r\n");  // two body lines
        // The second line follows every tested one, so a lookalike that took too many or too few
        // characters shows up as a wrong 205,-195. The lines of zeros are never part of the
        // result.
        put("A.DTA", "1,0,0,0,0\r\n" + std::string(c.line) + "5,5\r\n0,0\r\n0,0\r\n0,0\r\n");
        put("B.DTA", "1,0,0,0,0\r\n100,100\r\n200,-200\r\n");
        put("combined.dta", "old");
        auto end = engine(" ");
        // An empty sum marks a line that must end the run; the key given above lets it go past the
        // message, so the old output can be checked after the end of the program.
        if (std::string(c.sum).empty()) {
            ASSERT_TRUE(end);
            EXPECT_TRUE(cellsare(48, 5, "Defective data file", greyonblue));
            EXPECT_EQ(get("combined.dta"), "old");
        } else {
            ASSERT_FALSE(end) << shown();
            EXPECT_EQ(get("combined.dta"), "2,0,0,0,0\r\n" + std::string(c.sum) + "\r\n205,-195\r\n");
        }
        TearDown();
    }
}

// The merge scans the read buffer itself. Wherever a refill falls in the
// body (inside a number, after a sign, between a carriage return and its
// line feed, on a comma, before a Ctrl-Z), the lines read as if whole: the
// first data file's header is padded so that the first k body characters
// end its first buffer, for every k.
TEST_F(Engine, BodyLinesSplitByARefill)
{
    // In the second body line the first file adds to 200,-200, so a case with 5,5 there gives
    // 205,-195. The number 6553600 is 100 times 65536 and would wrap to a harmless 0, so it shows
    // that the size is watched while the digits come in. A text cut by Ctrl-Z after 7,8 still
    // gives its first line; the missing second one makes the file defective.
    struct scase {
        const char* name;
        std::string body;  // of the first data file
        std::string out;   // the combined body; empty when defective
    } cases[] = {
        {"digits, sign, CR LF", "12345,-321\r\n5,5\r\n", "12445,-221\r\n205,-195\r\n"},
        {"blanks, signs and zeros", " +7,\t -0009\r\n-0,+05\r\n", "107,91\r\n200,-195\r\n"},
        {"carriage returns inside numbers", "1\r2\r3,4\r\r\n\r5,\r5\r\n", "223,104\r\n205,-195\r\n"},
        {"a later comma", "1,2,3\r\n4,,5\r\n", "101,102\r\n204,-200\r\n"},
        {"leading zeros", "000000000000032667,-00000000000000032668\r\n5,5\r\n", "32767,-32568\r\n205,-195\r\n"},
        {"the last line lacks its newline", "7,8\r\n5,5", "107,108\r\n205,-195\r\n"},
        {"a magnitude past 16 bits", "32768,1\r\n5,5\r\n", ""},
        {"digits after the magnitude passed 16 bits", "6553600,1\r\n5,5\r\n", ""},
        {"a negative past 16 bits", "1,-32769\r\n5,5\r\n", ""},
        {"Ctrl-Z after a number",
         "7,8\x1a"
         "9,9\r\n5,5\r\n",
         ""},
        {"Ctrl-Z before the comma", "7\x1a,8\r\n5,5\r\n", ""},
        {"Ctrl-Z after a line",
         "7,8\r\n\x1a"
         "5,5\r\n",
         ""},
        {"an empty line", "7,8\r\n\r\n5,5\r\n", ""},
        {"a line without a comma", "12345\r\n,6\r\n", ""},
    };
    for (const auto& c : cases) {
        // Both ends are included: at 0 the body starts exactly where a buffer would, and at the
        // full size it ends exactly there.
        for (std::size_t k = 0; k <= c.body.size(); ++k) {
            SCOPED_TRACE(std::string(c.name) + ", split after " + std::to_string(k));
            SetUp();
            put("T.PRO", "0,2,\r\n");  // two body lines
            std::string hdr = "1,0,0,0,0\r\n";
            // The 11 characters of the short header and the zeros come to tbufsize - k, which
            // leaves k characters of the buffer for the body. For the first case k = 7 puts the
            // boundary after "12345,-", between the sign and its digits. Zeros in front of a 0
            // leave the header's value alone.
            hdr.insert(8, tbufsize - k - hdr.size(), '0');  // field 5 padded with zeros
            put("A.DTA", hdr + c.body);
            put("B.DTA", "1,0,0,0,0\r\n100,100\r\n200,-200\r\n");
            put("combined.dta", "old");
            auto end = engine(" ");
            if (c.out.empty()) {
                ASSERT_TRUE(end);
                EXPECT_TRUE(cellsare(48, 5, "Defective data file", greyonblue));
                EXPECT_EQ(get("combined.dta"), "old");
            } else {
                ASSERT_FALSE(end) << shown();
                EXPECT_EQ(get("combined.dta"), "2,0,0,0,0\r\n" + c.out);
            }
            TearDown();
        }
    }

    // Number texts longer than a buffer, and a line that spans several.
    SetUp();
    put("T.PRO", "0,2,\r\n");
    // Longer than two buffers, so some refill finds nothing but digits of the same number. The
    // line still reads as 12,-3 and with 100,100 gives 112,97.
    std::string zeros(2 * tbufsize + 5, '0');
    put("A.DTA", "1,0,0,0,0\r\n" + zeros + "12," + std::string(tbufsize, ' ') + "-" + zeros + "3\r\n5,5\r\n");
    put("B.DTA", "1,0,0,0,0\r\n100,100\r\n200,-200\r\n");
    ASSERT_FALSE(engine()) << shown();
    EXPECT_EQ(get("combined.dta"), "2,0,0,0,0\r\n112,97\r\n205,-195\r\n");
}

// Plain lines to spare after the body, and a block the flag leaves to one
// file: the run of the two files' plain lines ends where the body does and
// where the second file starts to be read, never a line late.
TEST_F(Engine, PlainRunsEndWithTheBody)
{
    struct rcase {
        const char* name;
        const char* h1;
        std::string out;
    } cases[] = {
        {"no flag", "1,0,0,0,0", "2,0,0,0,0\r\n11,22\r\n12,24\r\n13,26\r\n"},
        // bypass 1, demog 2 plus a block: the first line is file 1's alone.
        {"file 1's flag", "1,0,1,0,0", "2,0,1,0,0\r\n1,2\r\n12,24\r\n13,26\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Character 4 of the header is field 3. When it is 1 a block is added, so demog 2 gives
        // the same three lines as demog 3 without it.
        put("T.PRO", std::string("0,") + (c.h1[4] == '1' ? "2" : "3") + ",\r\n");
        std::string a = std::string(c.h1) + "\r\n", b = "1,0,0,0,0\r\n";
        // Nine lines where at most three are needed: the end of the run must come from the line
        // count, as the files themselves would allow more.
        for (int i = 1; i <= 9; ++i) {
            a += std::to_string(i) + "," + std::to_string(2 * i) + "\r\n";
            b += std::to_string(10) + "," + std::to_string(20) + "\r\n";
        }
        put("A.DTA", a);
        put("B.DTA", b);
        ASSERT_FALSE(engine()) << shown();
        EXPECT_EQ(get("combined.dta"), c.out);
        TearDown();
    }
}

// Bodies of many buffers' length, their lines of every kind in random
// order: the merge, which takes plain lines whole in runs between refills
// and any other line by the full rule, writes what reading each line by
// itself, one character at a time, gives; with neither flag set and with
// either one, which leaves the other file out of the first block.
TEST_F(Engine, LongMixedBodiesSumAsLineByLine)
{
    // One question with 300 choices makes a block of 300 + 1 + 1 = 302 lines, and 80 blocks with
    // the closing line give 24161. That is long enough for many refills on the way, while the
    // profile stays small.
    constexpr int choices = 300, demog = 80;
    constexpr int bypass = choices + 2;
    std::string profile = "1," + std::to_string(demog) + ",\r\nQ1," + std::to_string(choices) + "\r\nh\r\nh\r\nh\r\n";
    for (int k = 0; k < choices; ++k)
        profile += "c\r\n";
    // The fixed seed gives the same lines on every run, so a failure can be repeated.
    std::mt19937 rng(17);
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // One body line and the two numbers it holds.
    auto line = [&](int16_t* a, int16_t* b) {
        // Below 10000 both numbers have at most four digits. The odd kinds further down stay below
        // 16000 in size, so two lines add up to at most 31998 either way and no random pair can
        // end the run with a sum that is too large.
        int x = pick(10000), y = pick(10000);
        std::string t;
        // Four values out of twelve give the odd kinds and the rest plain lines, so runs of plain
        // lines keep starting and breaking off at changing places in both files.
        switch (pick(12)) {
            case 0:
                x = pick(16000), y = -pick(16000);
                t = "  +" + std::to_string(x) + ",\t" + std::to_string(y) + "\r\n";
                break;
            case 1:
                // Three extra zeros and a second carriage return change the text but not the two
                // numbers.
                t = "000" + std::to_string(x) + "," + std::to_string(y) + "\r\r\n";
                break;
            case 2:
                // The later comma and what follows belong to the second number's text, which ends
                // in value at the comma, so y stays as it is. The line ends in a bare line feed.
                t = std::to_string(x) + "," + std::to_string(y) + ",7 junk\n";
                break;
            case 3: {
                // A carriage return inside a number, then five digits.
                std::string xs = std::to_string(x);
                // The carriage return is dropped, so 1234 written as 1, return, 234 still reads as
                // 1234. The new y is assigned within the expression because the wanted number must
                // be the one written.
                t = xs.substr(0, 1) + "\r" + xs.substr(1) + "," + std::to_string(y = 10000 + pick(6000)) + "\r\n";
                break;
            }
            default:
                t = std::to_string(x) + "," + std::to_string(y) + (pick(4) == 0 ? "\n" : "\r\n");
        }
        *a = static_cast<int16_t>(x);
        *b = static_cast<int16_t>(y);
        return t;
    };
    for (int flag : {0, 1, 2}) {
        SCOPED_TRACE("flag of file " + std::to_string(flag));
        // A flag adds a block.
        int maxlines = bypass * (flag ? demog + 1 : demog) + 1;
        SetUp();
        put("T.PRO", profile);
        std::vector<std::pair<int16_t, int16_t>> nums[2];
        std::string text[2];
        for (int f = 0; f < 2; ++f) {
            text[f] = std::string("1,1,") + (flag == f + 1 ? "1" : "0") + ",0,0\r\n";
            // Both files get the full number of lines, though the one left out of the first block
            // needs 302 fewer; its spare lines must not be used.
            for (int i = 0; i < maxlines; ++i) {
                int16_t a, b;
                text[f] += line(&a, &b);
                nums[f].emplace_back(a, b);
            }
        }
        put("A.DTA", text[0]);
        put("B.DTA", text[1]);
        std::string want = std::string("2,1,") + (flag ? "1" : "0") + ",0,0\r\n";
        // The next line to take from each file. It moves only when the file is read, so a file
        // left out of the first block starts with its own first line afterwards.
        std::size_t at[2] = {0, 0};
        for (int j = 1; j <= maxlines; ++j) {
            int sum[2] = {0, 0};
            for (int f = 0; f < 2; ++f) {
                // A flag on one file leaves the other out of the first block.
                if (flag != 0 && flag != f + 1 && j <= bypass)
                    continue;
                sum[0] += nums[f][at[f]].first;
                // The step is taken with the second number only, so that both numbers come from
                // the same line.
                sum[1] += nums[f][at[f]++].second;
            }
            want += std::to_string(sum[0]) + "," + std::to_string(sum[1]) + "\r\n";
        }
        // Guards the test itself: with an output of two buffers or less it would no longer cover
        // writing out and refilling in the middle of the merge.
        ASSERT_GT(want.size(), 2 * tbufsize);
        ASSERT_FALSE(engine()) << shown();
        EXPECT_EQ(get("combined.dta"), want);
        TearDown();
    }
}

// With 16-bit arithmetic demog 65535 would give max -1 and no body at all.
TEST_F(Engine, CountsDoNotWrap)
{
    // No question gives blocks of one line, so the body has exactly 65535 lines, and each file
    // holds no line more.
    put("T.PRO", "0,65535,\r\n");
    std::string body1 = "1,0,0,0,0\r\n", body2 = body1;
    for (int i = 0; i < 65535; ++i) {
        body1 += std::to_string(i % 100) + ",1\r\n";
        body2 += "2," + std::to_string(i % 7) + "\r\n";
    }
    put("A.DTA", body1);
    put("B.DTA", body2);
    ASSERT_FALSE(engine()) << shown();
    std::string out = get("combined.dta");
    // 65535 body lines and the header.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 65536);
    // The last line is number 65534 counted from 0: 34 + 2 and 0 + 1, so 36,1. Its being right
    // shows that no line was lost or doubled on the way.
    EXPECT_TRUE(out.ends_with("\r\n" + std::to_string(65534 % 100 + 2) + "," + std::to_string(65534 % 7 + 1) + "\r\n"));

    // The same large count with a first file of three lines must run out and end as defective, not
    // stop quietly with a short output.
    put("A.DTA", data("1,0,0,0,0", 3, 0, 1));
    put("combined.dta", "old");
    auto end = engine();
    ASSERT_TRUE(end);
    EXPECT_TRUE(cellsare(48, 5, "Defective data file", greyonblue));
    EXPECT_EQ(get("combined.dta"), "old");
}

// Numbers and sums outside 16 bits are never written wrapped; a header
// the run stops at, whatever is wrong with it, leaves no scratch file.
TEST_F(Engine, NoWrappedSums)
{
    struct wcase {
        const char* name;
        std::string d1, d2, text;
    } cases[] = {
        {"body number too large", "1,0,0,0,0\r\n40000,1\r\n", "1,0,0,0,0\r\n1,1\r\n", "Defective data file"},
        {"body number too small", "1,0,0,0,0\r\n1,-32769\r\n", "1,0,0,0,0\r\n1,1\r\n", "Defective data file"},
        {"header number too large", "1,0,0,0,99999\r\n1,1\r\n", "1,0,0,0,0\r\n1,1\r\n", "Defective data file"},
        {"four header fields", "1,0,0,0\r\n1,1\r\n", "1,0,0,0,0\r\n1,1\r\n", "Defective data file"},
        {"many digits", "1,0,0,0,0\r\n1,0000000000000000065536\r\n", "1,0,0,0,0\r\n1,1\r\n", "Defective data file"},
        {"body sum", "1,0,0,0,0\r\n30000,1\r\n", "1,0,0,0,0\r\n2768,1\r\n", "Sum too large for a data file"},
        {"body sum below", "1,0,0,0,0\r\n1,-20000\r\n", "1,0,0,0,0\r\n1,-12769\r\n", "Sum too large for a data file"},
        {"header sum", "20000,0,0,0,0\r\n1,1\r\n", "20000,0,0,0,0\r\n1,1\r\n", "Sum too large for a data file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        put("voxtal.def", "held");
        put("T.PRO", "0,1,\r\n");
        put("A.DTA", c.d1);
        put("B.DTA", c.d2);
        put("combined.dta", "old");
        auto end = engine(" ", 1);
        ASSERT_TRUE(end);
        EXPECT_FALSE(end->inputended);
        EXPECT_TRUE(cellsare(48, 5, c.text, greyonblue));
        EXPECT_EQ(beepcount(), 1);
        EXPECT_EQ(get("combined.dta"), "old");
        EXPECT_EQ(get("voxtal.def"), "held");
        EXPECT_EQ(startedprog(), "");
        EXPECT_FALSE(scratchleft());
        TearDown();
    }

    SetUp();
    put("T.PRO", "0,1,\r\n");
    put("A.DTA", "-32768,0,0,0,32767\r\n-32768,32767\r\n");
    put("B.DTA", "0,0,0,0,0\r\n0,0\r\n");
    ASSERT_FALSE(engine()) << shown();
    EXPECT_EQ(get("combined.dta"), "-32768,0,0,0,32767\r\n-32768,32767\r\n");
}

// The whole profile is checked before the duplicate is begun, so a refused one leaves the
// directory exactly as it was.
TEST_F(Engine, MalformedProfilesAreRefusedBeforeAnythingIsWritten)
{
    // Both commas must be among the first ten characters: in "0,12345678," the second is the
    // eleventh. Cutting 10 characters takes away just the last choice line. The other cut leaves
    // "ch" of the third choice, which still counts as a line, so the text ends where the second
    // question should begin.
    struct pcase {
        const char* name;
        std::string pro;
    } cases[] = {
        {"empty", ""},
        {"one comma", "2,1\r\n"},
        {"second comma after ten characters", "0,12345678,\r\n"},
        {"a number longer than the line's start", "1234567890,1,\r\n"},
        {"more than 99 questions", profile(100, 1, std::vector<int>(100, 1))},
        {"negative question count", "-1,1,\r\n"},
        {"ends inside the last block", profile(2, 1, {3, 2}).substr(0, profile(2, 1, {3, 2}).size() - 10)},
        {"ends before the last question", profile(2, 1, {3, 2}).substr(0, profile(2, 1, {3}).size() - 8)},
        {"question line without a comma", "1,1,\r\nQuestion 2\r\nh\r\nh\r\nh\r\nc\r\nc\r\n"},
        {"a choice count that would wrap", "1,1,\r\nQ,40000\r\nh\r\nh\r\nh\r\n"},
        {"a block base that would wrap", "0,65536,\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        put("T.PRO", c.pro);
        put("A.DTA", data("1,1,0,0,0", 40, 1, 1));
        put("B.DTA", data("1,1,0,0,0", 40, 1, 1));
        auto end = engine();
        ASSERT_TRUE(end);
        EXPECT_TRUE(end->inputended);
        EXPECT_TRUE(cellsare(5, 5, "T.PRO is not a valid profile file", greyonblue));
        EXPECT_TRUE(cellsare(5, 7, "PRESS A KEY", greyonblue));
        EXPECT_TRUE(rowis(5, 5, "T.PRO is not a valid profile file", greyonblue));
        EXPECT_EQ(beepcount(), 1);
        EXPECT_EQ(names(), (strings{"A.DTA", "B.DTA", "T.PRO"}));
        TearDown();
    }

    // The boundaries that still make a valid profile.
    struct vcase {
        const char* name;
        std::string pro;
        std::string header;
    } valid[] = {
        {"second comma is the tenth character", "0,0000001,\r\n", "2,0,0,0,0\r\n"},
        {"99 questions", profile(99, 0, std::vector<int>(99, 0)), "2,99,0,0,0\r\n"},
        {"last choice line lacks its newline", "1,0,\r\nQ,1\r\nh\r\nh\r\nh\r\nc", "2,1,0,0,0\r\n"},
        {"count without digits", "1,0,\r\nQ,none\r\nh\r\nh\r\nh\r\n", "2,1,0,0,0\r\n"},
    };
    for (const auto& c : valid) {
        SCOPED_TRACE(c.name);
        SetUp();
        put("T.PRO", c.pro);
        put("A.DTA", data("1,0,0,0,0", 99, 0, 0));
        put("B.DTA", data("1,0,0,0,0", 99, 0, 0));
        ASSERT_FALSE(engine()) << shown();
        EXPECT_TRUE(get("combined.dta").starts_with(c.header));
        TearDown();
    }
}

TEST_F(Engine, MalformedDataFiles)
{
    // A header of one newline is defective and not empty, which matters because the empty file has
    // another message and another exit. Texts without digits put 0 in each field, so only the 1 of
    // the second file is left in field 1. With six fields the 9 of field 5 isn't kept.
    struct dcase {
        const char* name;
        std::string d1;
        bool ok;
        std::string out;
    } cases[] = {
        {"header of four fields", "1,0,0,0\r\n1,1\r\n", false, ""},
        {"header of one newline", "\r\n1,1\r\n", false, ""},
        {"body line without a comma", "1,0,0,0,0\r\n11\r\n", false, ""},
        {"last body line lacks only its newline", "1,0,0,0,0\r\n1,1", true, "2,0,0,0,0\r\n2,2\r\n"},
        {"header lacks only its newline", "1,0,0,0,0", false, ""},
        {"text without digits gives 0", "a,b,c,d,e\r\nx,y\r\n", true, "1,0,0,0,0\r\n1,1\r\n"},
        {"a later comma belongs to the second number", "1,0,0,0,0\r\n1,2,3\r\n", true, "2,0,0,0,0\r\n2,3\r\n"},
        {"a sixth header field leaves field 5 at 0", "1,0,0,0,9,8\r\n1,1\r\n", true, "2,0,0,0,0\r\n2,2\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        put("T.PRO", "0,1,\r\n");
        put("A.DTA", c.d1);
        put("B.DTA", "1,0,0,0,0\r\n1,1\r\n");
        put("combined.dta", "old");
        auto end = engine();
        if (c.ok) {
            EXPECT_FALSE(end);
            EXPECT_EQ(get("combined.dta"), c.out);
        } else {
            ASSERT_TRUE(end);
            EXPECT_TRUE(cellsare(48, 5, "Defective data file", greyonblue));
            EXPECT_EQ(get("combined.dta"), "old");
        }
        TearDown();
    }
}

TEST_F(Engine, InputsNamedLikeOutputsAreKept)
{
    // A profile that is combined.pro: bare line feeds would become CR LF in
    // a rewrite, so the bytes show it was left alone.
    const std::string pro = "1,1,\nQ,1\nh\nh\nh\nc\n";
    // The names on disk and in the call differ in case only, so the engine has to compare the
    // files themselves and not the spelling.
    put("Combined.Pro", pro);
    put("A.DTA", data("1,1,0,0,0", 4, 1, 1));
    put("B.DTA", data("1,1,0,0,0", 4, 1, 1));
    ASSERT_FALSE(engine("", 0, "COMBINED.PRO")) << shown();
    EXPECT_EQ(get("Combined.Pro"), pro);
    // One profile and no second combined.pro in small letters: when the profile is its own
    // duplicate, none is written.
    EXPECT_EQ(names(), (strings{"A.DTA", "B.DTA", "Combined.Pro", "combined.dta"}));

    // ... nor deleted by the empty-data-file failure.
    put("B.DTA", "");
    // Run twice, first to see the message and then with a key to go through the reset exit, after
    // which the profile must still be there.
    ASSERT_TRUE(engine("", 0, "COMBINED.PRO"));
    EXPECT_TRUE(cellsare(10, 5, "Cannot add an empty data file. Press a key", greyonblack));
    ASSERT_TRUE(engine(" ", 0, "COMBINED.PRO"));
    EXPECT_EQ(get("Combined.Pro"), pro);

    // A data file that is temps.dta: the scratch goes elsewhere.
    for (int first = 0; first < 2; ++first) {
        SetUp();
        put("T.PRO", profile(1, 1, {1}));
        const std::string temps = data("1,1,0,0,0", 4, 5, 5);
        put("temps.dta", temps);
        put("B.DTA", data("1,1,0,0,0", 4, 1, 1));
        ASSERT_FALSE(first ? engine("", 0, "T.PRO", "TEMPS.DTA", "B.DTA")
                           : engine("", 0, "T.PRO", "B.DTA", "TEMPS.DTA"));
        // A complete run clears away a stale temps.dta, but not one it has read as input.
        EXPECT_EQ(get("temps.dta"), temps);
        EXPECT_EQ(get("combined.dta"), "2,1,0,0,0\r\n" + body({{6, 6}, {8, 8}, {10, 10}, {12, 12}}));
        EXPECT_EQ(names(), (strings{"B.DTA", "T.PRO", "combined.dta", "combined.pro", "temps.dta"}));

        // A defective run leaves no scratch of its own behind.
        put("B.DTA", data("1,1,0,0,0", 2, 1, 1));
        // The lines merged so far would normally be left in temps.dta. As that name is an input
        // here, they are dropped, and the directory keeps the same files as before.
        ASSERT_TRUE(first ? engine(" ", 0, "T.PRO", "TEMPS.DTA", "B.DTA")
                          : engine(" ", 0, "T.PRO", "B.DTA", "TEMPS.DTA"));
        EXPECT_EQ(get("temps.dta"), temps);
        EXPECT_EQ(names(), (strings{"B.DTA", "T.PRO", "combined.dta", "combined.pro", "temps.dta"}));
        TearDown();
    }
}

// The same when the input is named through a drive whose directory is the
// current one: C:TEMPS.DTA is temps.dta, C:COMBINED.PRO is combined.pro.
TEST_F(Engine, InputsNamedLikeOutputsThroughADrive)
{
    // Points drive C at the test directory, so a name with a drive and a bare name lead to the
    // same file.
    setenv("VOXTAL_DRIVE_C", dir.c_str(), 1);
    const std::string pro = "1,1,\nQ,1\nh\nh\nh\nc\n";
    put("combined.pro", pro);
    const std::string temps = data("1,1,0,0,0", 4, 5, 5);
    put("temps.dta", temps);
    put("B.DTA", data("1,1,0,0,0", 4, 1, 1));
    auto end = engine("", 0, "C:COMBINED.PRO", "C:TEMPS.DTA", "B.DTA");
    // Taken back before the first check that can leave the test, so that the setting never reaches
    // the tests after this one.
    unsetenv("VOXTAL_DRIVE_C");
    ASSERT_FALSE(end) << shown();
    EXPECT_EQ(get("combined.pro"), pro);
    EXPECT_EQ(get("temps.dta"), temps);
    EXPECT_EQ(get("combined.dta"), "2,1,0,0,0\r\n" + body({{6, 6}, {8, 8}, {10, 10}, {12, 12}}));
    EXPECT_EQ(names(), (strings{"B.DTA", "combined.dta", "combined.pro", "temps.dta"}));
}

// What each output holds after a run of that kind with A.DTA and bfor().
const std::string mergedall = "2,1,0,0,0\r\n" + body({{2, 2}, {4, 4}, {6, 6}, {8, 8}});
// The second file has two lines, so the merge stops at the third of the four it needs; the header
// written at the start stands before the two finished sums.
const std::string mergedsofar = "2,1,0,0,0\r\n2,2\r\n4,4\r\n";

// A link (symbolic or hard) at an output or scratch name, to a file
// elsewhere, to an input or to another output: the run replaces the link
// or leaves it, but never writes through it, and no target changes.
TEST_F(Engine, LinksAtOutputNamesAreNeverWrittenThrough)
{
    // What has become of the link: the name no longer exists, it is now a regular file with the
    // run's output, or it is still the same link.
    enum after { gone, output, kept };
    // The column sym picks a symbolic link, else a hard one. A hard link to an input counts as
    // that input, so temps.dta is kept then whatever its name. One to combined.dta is replaced,
    // since combined.dta isn't read in these runs.
    struct lcase {
        const char* name;
        const char* at;
        const char* to;
        bool sym;
        runkind run;
        after at_after;
    } cases[] = {
        {"temps.dta links elsewhere", "temps.dta", "elsewhere/target", true, complete, gone},
        {"temps.dta links elsewhere, merge runs out", "temps.dta", "elsewhere/target", true, defectiveb, output},
        {"temps.dta hard-linked elsewhere", "temps.dta", "elsewhere/target", false, complete, gone},
        {"temps.dta hard-linked elsewhere, merge runs out", "temps.dta", "elsewhere/target", false, defectiveb, output},
        {"temps.dta hard-linked to the profile", "temps.dta", "T.PRO", false, complete, kept},
        {"temps.dta hard-linked to the profile, merge runs out", "temps.dta", "T.PRO", false, defectiveb, kept},
        {"temps.dta links to the profile, merge runs out", "temps.dta", "T.PRO", true, defectiveb, kept},
        {"temps.dta hard-linked to a data file, merge runs out", "temps.dta", "A.DTA", false, defectiveb, kept},
        {"temps.dta hard-linked to combined.dta, merge runs out", "temps.dta", "combined.dta", false, defectiveb,
         output},
        {"temps.dta links to a device", "temps.dta", "/dev/full", true, complete, kept},
        {"temps.dta links to a device, merge runs out", "temps.dta", "/dev/full", true, defectiveb, kept},
        {"combined.dta links elsewhere", "combined.dta", "elsewhere/target", true, complete, output},
        {"combined.dta hard-linked elsewhere", "combined.dta", "elsewhere/target", false, complete, output},
        {"combined.dta hard-linked to a data file", "combined.dta", "A.DTA", false, complete, output},
        {"combined.pro links elsewhere", "combined.pro", "elsewhere/target", true, complete, output},
        {"combined.pro hard-linked elsewhere", "combined.pro", "elsewhere/target", false, complete, output},
        {"combined.pro links elsewhere, empty data file", "combined.pro", "elsewhere/target", true, emptyb, kept},
    };
    const std::string pro = profile(1, 1, {1}), a = data("1,1,0,0,0", 4, 1, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::filesystem::create_directory("elsewhere");
        put("elsewhere/target", "outside\r\n");
        put("T.PRO", pro);
        put("A.DTA", a);
        put("B.DTA", bfor(c.run));
        put("combined.dta", "old");
        // The target's bytes are remembered to compare them after the run. The device is left out,
        // because reading it gives zeros without end.
        const std::string to = std::string(c.to), target = to.starts_with("/") ? "" : get(to);
        std::string at = c.at;
        // Makes room for the link where the name is already taken, as combined.dta is by now; for
        // the other names there is nothing to remove.
        std::filesystem::remove(at);
        if (c.sym)
            std::filesystem::create_symlink(to, at);
        else
            std::filesystem::create_hard_link(to, at);

        auto end = engine(" ");
        EXPECT_EQ(end.has_value(), c.run != complete) << shown();
        if (!target.empty()) {
            EXPECT_EQ(get(to), target) << "the link's target is untouched";
        }
        EXPECT_EQ(get("T.PRO"), pro);
        EXPECT_EQ(get("A.DTA"), a);
        EXPECT_EQ(get("B.DTA"), bfor(c.run));
        EXPECT_EQ(get("elsewhere/target"), "outside\r\n");
        // When the link stands at combined.dta itself, its contents are checked with the state of
        // the link further down.
        if (at != "combined.dta") {
            EXPECT_EQ(get("combined.dta"), c.run == complete ? mergedall : "old");
        }
        if (c.run == complete) {
            EXPECT_EQ(get("combined.pro"), pro);
        }
        std::error_code ec;
        // Looks at the name itself without following it; a plain status would report a link to a
        // regular file as a regular file.
        auto st = std::filesystem::symlink_status(at, ec);
        switch (c.at_after) {
            case gone:
                EXPECT_FALSE(exists(at));
                break;
            case output:
                EXPECT_TRUE(std::filesystem::is_regular_file(st)) << "a file of its own, not a link";
                // For a hard link being a regular file proves nothing, as it was one before. Here
                // the name must have stopped sharing its file with the target.
                EXPECT_FALSE(!c.sym && std::filesystem::equivalent(at, to, ec)) << "no longer the linked file";
                EXPECT_EQ(get(at), at == "temps.dta" ? mergedsofar : at == "combined.dta" ? mergedall : pro);
                break;
            case kept:
                if (c.sym) {
                    EXPECT_EQ(std::filesystem::read_symlink(at, ec), to);
                } else {
                    EXPECT_TRUE(std::filesystem::equivalent(at, to, ec));
                }
                break;
        }
        EXPECT_FALSE(scratchleft()) << testing::PrintToString(names());
        TearDown();
    }
}

// The name a scratch file tries first found taken, by a link a neighbour
// planted there: the scratch file is made under another name, never
// through the link, and what the link leads to stays as it is. The
// profile's duplicate is the first scratch file of a run; with the
// profile at combined.pro, the merge's.
TEST_F(Engine, AScratchNameTakenByALinkIsPassedOver)
{
    const std::string taken = "vxtaken1";
    struct tcase {
        const char* name;
        const char* to;
        bool sym;
        const char* profile;
    } cases[] = {
        {"a symbolic link to a file elsewhere", "elsewhere/target", true, "T.PRO"},
        {"a symbolic link to a missing file", "elsewhere/none", true, "T.PRO"},
        {"a hard link to a file elsewhere", "elsewhere/target", false, "T.PRO"},
        {"a hard link to a data file", "A.DTA", false, "T.PRO"},
        {"a symbolic link to a file elsewhere, the merge's", "elsewhere/target", true, "combined.pro"},
        {"a hard link to a file elsewhere, the merge's", "elsewhere/target", false, "combined.pro"},
    };
    const std::string pro = profile(1, 1, {1}), a = data("1,1,0,0,0", 4, 1, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::filesystem::create_directory("elsewhere");
        put("elsewhere/target", "outside\r\n");
        put(c.profile, pro);
        put("A.DTA", a);
        put("B.DTA", bfor(complete));
        if (c.sym)
            std::filesystem::create_symlink(c.to, taken);
        else
            std::filesystem::create_hard_link(c.to, taken);
        setscratchname(taken);
        auto end = engine(" ", 0, c.profile);
        setscratchname("");
        EXPECT_FALSE(end.has_value()) << shown();
        EXPECT_EQ(get("elsewhere/target"), "outside\r\n");
        EXPECT_FALSE(exists("elsewhere/none"));
        EXPECT_EQ(get("A.DTA"), a);
        EXPECT_EQ(get(c.profile), pro);
        EXPECT_EQ(get("combined.pro"), pro);
        EXPECT_EQ(get("combined.dta"), mergedall);
        std::error_code ec;
        if (c.sym) {
            EXPECT_EQ(std::filesystem::read_symlink(taken, ec), c.to) << "the link stays as it was";
        } else {
            EXPECT_TRUE(std::filesystem::equivalent(taken, c.to, ec)) << "the link stays as it was";
        }
        strings want{"A.DTA", "B.DTA", "combined.dta", "combined.pro", "elsewhere", taken};
        if (std::string(c.profile) != "combined.pro")
            want.push_back(c.profile);
        EXPECT_EQ(names(), sorted(want)) << "no scratch file left";
        TearDown();
    }
}

// A case variant of an output name beside an input of that name: the
// input is read, and neither it nor its text is ever removed.
TEST_F(Engine, InputsBesideCaseVariantsOfOutputsStay)
{
    using files = std::vector<std::pair<std::string, std::string>>;
    const std::string pro = profile(1, 1, {1}), a = data("1,1,0,0,0", 4, 1, 1);
    const std::string user = data("1,1,0,0,0", 4, 5, 5);
    const std::string usersum = "2,1,0,0,0\r\n" + body({{6, 6}, {8, 8}, {10, 10}, {12, 12}});
    // The lists are compared as they stand, so the files in after must be in the order in which
    // the directory is listed, capitals first.
    struct vcase {
        const char* name;
        files before;
        std::string pro, d1, d2;
        runkind run;
        files after;  // every file afterwards
    } cases[] = {
        {"the user's TEMPS.DTA first, a stale temps.dta",
         {{"TEMPS.DTA", user}, {"temps.dta", "stale"}},
         "T.PRO",
         "TEMPS.DTA",
         "B.DTA",
         complete,
         {{"B.DTA", bfor(complete)},
          {"T.PRO", pro},
          {"TEMPS.DTA", user},
          {"combined.dta", usersum},
          {"combined.pro", pro}}},
        {"the user's TEMPS.DTA second, a stale temps.dta",
         {{"TEMPS.DTA", user}, {"temps.dta", "stale"}},
         "T.PRO",
         "B.DTA",
         "TEMPS.DTA",
         complete,
         {{"B.DTA", bfor(complete)},
          {"T.PRO", pro},
          {"TEMPS.DTA", user},
          {"combined.dta", usersum},
          {"combined.pro", pro}}},
        {"the user's TEMPS.DTA, a stale temps.dta, merge runs out",
         {{"TEMPS.DTA", user}, {"temps.dta", "stale"}},
         "T.PRO",
         "TEMPS.DTA",
         "B.DTA",
         defectiveb,
         {{"B.DTA", bfor(defectiveb)},
          {"T.PRO", pro},
          {"TEMPS.DTA", user},
          {"combined.dta", "old"},
          {"temps.dta", "2,1,0,0,0\r\n6,6\r\n8,8\r\n"}}},
        {"the user's COMBINED.PRO, an older combined.pro",
         {{"COMBINED.PRO", pro}, {"combined.pro", "older"}},
         "COMBINED.PRO",
         "A.DTA",
         "B.DTA",
         complete,
         {{"A.DTA", a},
          {"B.DTA", bfor(complete)},
          {"COMBINED.PRO", pro},
          {"combined.dta", mergedall},
          {"combined.pro", pro}}},
        {"the user's COMBINED.PRO, an older combined.pro, empty data file",
         {{"COMBINED.PRO", pro}, {"combined.pro", "older"}},
         "COMBINED.PRO",
         "A.DTA",
         "B.DTA",
         emptyb,
         {{"A.DTA", a}, {"B.DTA", ""}, {"COMBINED.PRO", pro}, {"combined.dta", "old"}, {"combined.pro", "older"}}},
        {"the user's COMBINED.DTA, a stale combined.dta",
         {{"COMBINED.DTA", user}, {"combined.dta", "stale"}},
         "T.PRO",
         "COMBINED.DTA",
         "B.DTA",
         complete,
         {{"B.DTA", bfor(complete)},
          {"COMBINED.DTA", user},
          {"T.PRO", pro},
          {"combined.dta", usersum},
          {"combined.pro", pro}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // An input is made only where the case uses it, so that after can list every file in the
        // directory.
        if (c.pro == "T.PRO")
            put("T.PRO", pro);
        if (c.d1 == "A.DTA")
            put("A.DTA", a);
        put("B.DTA", bfor(c.run));
        if (c.d1 != "COMBINED.DTA")
            put("combined.dta", "old");
        // Written last, so the contents a case gives win over the defaults above.
        for (const auto& [n, bytes] : c.before)
            put(n, bytes);
        auto end = engine(" ", 0, c.pro, c.d1, c.d2);
        EXPECT_EQ(end.has_value(), c.run != complete) << shown();
        files got;
        for (const auto& n : names())
            got.emplace_back(n, get(n));
        files want = c.after;
        if (c.run == emptyb)
            want.emplace_back("voxtal.def", "\"\",0,0");  // the reset exit
        EXPECT_EQ(got, want);
        TearDown();
    }
}

// A read-only output, protected by its owner, is refused with the write
// failure before the merge, once the inputs are found (a missing or empty
// input is reported as such, in the order the inputs are read), and both
// outputs stay as they were, nothing made. combined.pro does not count
// when it is the profile, which is not written.
TEST_F(Engine, ReadOnlyOutputsAreKept)
{
    namespace fs = std::filesystem;
    const std::string pro = profile(1, 1, {1}), a = data("1,1,0,0,0", 4, 1, 1);
    const std::string refused = "Error in writing file to drive";
    struct rcase {
        const char* name;
        const char* ro;       // the read-only output
        const char* profile;  // the profile named
        const char* gone;     // a data file removed ("-") or emptied ("0"), or none
        int x;                // where the message stands on row 5
        std::string text;     // empty: no refusal, the combine goes through
    } cases[] = {
        {"combined.dta read-only", "combined.dta", "T.PRO", "", 5, refused},
        {"combined.pro read-only", "combined.pro", "T.PRO", "", 5, refused},
        {"COMBINED.DTA read-only", "COMBINED.DTA", "T.PRO", "", 5, refused},
        // The inputs are looked at first, their messages in their order.
        {"combined.dta read-only, no profile", "combined.dta", "N.PRO", "", 5, "Can't find N.PRO in this directory"},
        {"combined.pro read-only, no first data file", "combined.pro", "T.PRO", "-A.DTA", 5,
         "Can't find first data file. Press a key"},
        {"combined.dta read-only, no second data file", "combined.dta", "T.PRO", "-B.DTA", 5,
         "Can't find second data file. Press a key"},
        {"combined.dta read-only, an empty data file", "combined.dta", "T.PRO", "0B.DTA", 10,
         "Cannot add an empty data file. Press a key"},
        {"combined.pro read-only and the profile", "combined.pro", "combined.pro", "", 5, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        put("T.PRO", pro);
        put("A.DTA", a);
        put("B.DTA", bfor(complete));
        if (*c.gone == '-')
            fs::remove(c.gone + 1);
        if (*c.gone == '0')
            put(c.gone + 1, "");
        // The pair of an earlier run (combined.pro the profile's copy).
        bool dta = dosequal(c.ro, "combined.dta");
        put(dta ? "combined.pro" : "combined.dta", dta ? pro : "old");
        put(c.ro, dta ? "old" : pro);
        fs::permissions(c.ro, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        std::vector<std::pair<std::string, std::string>> before;
        for (const auto& n : names())
            before.emplace_back(n, get(n));
        auto end = engine("", 0, c.profile);
        if (c.text.empty()) {
            EXPECT_FALSE(end) << shown();
            EXPECT_EQ(get("combined.dta"), mergedall);
            EXPECT_EQ(get("combined.pro"), pro);
            continue;
        }
        ASSERT_TRUE(end);
        EXPECT_TRUE(end->inputended);
        EXPECT_TRUE(rowis(5, c.x, c.text, c.x == 10 ? greyonblack : greyonblue)) << shown();
        std::vector<std::pair<std::string, std::string>> after;
        for (const auto& n : names())
            after.emplace_back(n, get(n));
        EXPECT_EQ(after, before) << "both outputs as they were, nothing made";
        EXPECT_EQ(fs::status(c.ro).permissions(),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
}

// A replaced output keeps the permission bits its owner gave the old one;
// a new one has the umask's.
TEST_F(Engine, ReplacedOutputsKeepTheirPermissions)
{
    namespace fs = std::filesystem;
    put("T.PRO", profile(1, 1, {1}));
    put("A.DTA", data("1,1,0,0,0", 4, 1, 1));
    put("B.DTA", bfor(complete));
    // A known mask makes the permissions of new files predictable: 0666 without the bits of 022 is
    // 0644. The old mask is put back once the runs are over.
    mode_t mask = umask(022);
    ASSERT_FALSE(engine()) << shown();
    EXPECT_EQ(fs::status("combined.dta").permissions(), static_cast<fs::perms>(0644));
    EXPECT_EQ(fs::status("combined.pro").permissions(), static_cast<fs::perms>(0644));
    // Both values hold a write bit that the mask 022 would take away, and they differ from each
    // other, so the check fails if bits come from the mask or from the wrong file.
    fs::permissions("combined.dta", static_cast<fs::perms>(0620));
    fs::permissions("combined.pro", static_cast<fs::perms>(0602));
    ASSERT_FALSE(engine()) << shown();
    umask(mask);
    EXPECT_EQ(get("combined.dta"), mergedall);
    EXPECT_EQ(fs::status("combined.dta").permissions(), static_cast<fs::perms>(0620));
    EXPECT_EQ(fs::status("combined.pro").permissions(), static_cast<fs::perms>(0602));
}

// The open seam: the second scratch file of a run (the merge's, after the
// duplicate's) cannot be created.
int uniques = 0;

int nosecondscratch(const std::string& path, bool writing)
{
    // Counts only files opened for writing under the template name of a private file. The
    // duplicate's is the first and passes with 0; the merge's is the second and fails as on a full
    // disk. The count must be back at 0 before each run.
    return writing && std::filesystem::path(path).filename() == "vxXXXXXX" && ++uniques == 2 ? ENOSPC : 0;
}

TEST_F(Engine, WriteFailuresAreNeverSuccess)
{
    // The three ways an output can fail: a directory in its place, a link to a device in its
    // place, or no private file for the merge. The last one fails when the duplicate is already
    // complete, which must then go as well.
    struct xcase {
        const char* name;
        const char* path;  // nullptr: the merge's scratch file cannot be created
        bool dir;          // else a link to a device, which is no output either
    } cases[] = {
        {"combined.pro cannot be created", "combined.pro", true},
        {"combined.pro is a device", "combined.pro", false},
        {"scratch cannot be created", nullptr, false},
        {"combined.dta cannot be replaced", "combined.dta", true},
        {"combined.dta is a device", "combined.dta", false},
    };
    for (int page : {0, 1}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", page " + std::to_string(page));
            SetUp();
            stub("voxtal.exe");
            put("T.PRO", profile(1, 1, {1}));
            put("A.DTA", data("1,1,0,0,0", 4, 1, 1));
            put("B.DTA", data("1,1,0,0,0", 4, 1, 1));
            if (!c.path) {
                uniques = 0;
                setopenhook(nosecondscratch);
            } else if (c.dir) {
                // The entry inside makes it a directory that isn't empty, which a rename of a file
                // can't replace.
                std::filesystem::create_directories(std::string(c.path) + "/x");
            } else {
                std::filesystem::create_symlink("/dev/full", c.path);
            }
            // Taken after the obstacle is in place, so that the obstacle belongs to the state the
            // failed run must leave.
            auto before = names();
            auto end = engine("", static_cast<int16_t>(page));
            ASSERT_TRUE(end);
            EXPECT_TRUE(end->inputended);
            EXPECT_TRUE(cellsare(5, 5, "Error in writing file to drive", greyonblue));
            EXPECT_TRUE(cellsare(5, 6, "Press a key", greyonblue));
            EXPECT_TRUE(rowis(5, 5, "Error in writing file to drive", greyonblue));
            EXPECT_FALSE(cursorvisible());
            EXPECT_EQ(beepcount(), 1);
            EXPECT_EQ(names(), before) << "no combined.pro without its combined.dta, no scratch file left";
            if (c.path && !c.dir) {
                EXPECT_EQ(std::filesystem::read_symlink(c.path), "/dev/full") << "left as it was";
            }

            memconsole();
            tcloseall();
            // Left at 2 by the first run, the count would never meet the failing value again, and
            // the second run would succeed.
            uniques = 0;
            end = engine(" ", static_cast<int16_t>(page));
            // Removed before the checks, since a failed one leaves the test at once and the tests
            // after it would run with the hook still set.
            setopenhook(nullptr);
            ASSERT_TRUE(end);
            EXPECT_FALSE(end->inputended);
            EXPECT_EQ(startedprog(), page == 1 ? "voxtal.exe" : "");
            EXPECT_EQ(get("voxtal.def"), page == 1 ? "\"current\",0,11" : "\"\",0,0");
            TearDown();
        }
    }
}

}  // namespace

namespace {

// What the combiner reports as done is on the disk: each output synced,
// renamed, its directory synced, from the screens' engine (the pair, or
// temps.dta when the merge runs out), the command line's (into another
// directory) and the settings file's rewrite.
TEST_F(Engine, EachOutputIsDurableBeforeTheRunEnds)
{
    struct dcase {
        const char* name;
        runkind run;
        bool batch;
        std::vector<std::string> renamed;
    } cases[] = {
        {"the screens' pair", complete, false, {"combined.pro", "combined.dta"}},
        {"the merge runs out", defectiveb, false, {"temps.dta"}},
        {"the command line's pair", complete, true, {"out/combined.pro", "out/combined.dta"}},
    };
    for (const dcase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::filesystem::create_directory("out");
        put("T.PRO", profile(1, 1, {1}));
        put("A.DTA", data("1,1,0,0,0", 4, 1, 1));
        put("B.DTA", bfor(c.run));
        put("combined.dta", "old");
        std::string why;
        bool renamedall = true;
        {
            testkit::watchplaces watch;
            if (c.batch) {
                const char* const ins[] = {"A.DTA", "B.DTA"};
                batchrun r;
                r.outdir = "out";
                r.profile = "T.PRO";
                r.data = ins;
                EXPECT_EQ(batchcombine(r), 0);
            } else {
                engine(" ");
            }
            for (const std::string& n : c.renamed)
                renamedall = renamedall && testkit::renamedto(testkit::placelog(), n);
            why = testkit::undurable(testkit::placelog());
        }
        EXPECT_TRUE(renamedall);
        EXPECT_EQ(why, "");
    }
}

}  // namespace

namespace {

int killat = -1;       // the step of putting files in place that the run is killed at
int killby = SIGKILL;  // and by what
int steps = 0;

void killer(char, int, const char*, const char*)
{
    if (steps++ == killat)
        raise(killby);
}

// A run killed (SIGKILL) or ended by a signal (SIGTERM) at any step of
// putting its outputs in place: the next run in that directory finds the
// pair matched (the old one, or the killed run's new one, finished by it)
// and leaves no scratch behind.
TEST_F(Engine, AKillAtAnyStepOfTheCommitLeavesTheNextRunAMatchedPair)
{
    const std::string pa = profile(1, 1, {1}) + "Run A\r\n", pb = profile(1, 1, {1}) + "Run B\r\n";
    for (int sig : {SIGKILL, SIGTERM}) {
        bool pastend = false;
        for (killat = 0; !pastend; ++killat) {
            SCOPED_TRACE(std::string(strsignal(sig)) + " at step " + std::to_string(killat));
            SetUp();
            put("PA.PRO", pa);
            put("PB.PRO", pb);
            put("A.DTA", data("1,1,0,0,0", 4, 1, 1));
            put("B.DTA", data("1,1,0,0,0", 4, 1, 1));
            // The old pair: run A's.
            const char* const ins[] = {"A.DTA", "B.DTA"};
            batchrun r;
            r.profile = "PA.PRO";
            r.data = ins;
            ASSERT_EQ(batchcombine(r), 0);
            const std::string olddta = get("combined.dta");
            put("B.DTA", data("1,1,0,0,0", 4, 5, 5));
            auto known = names();
            pid_t pid = fork();
            if (pid == 0) {
                steps = 0;
                killby = sig;
                setplacewatch(killer);
                r.profile = "PB.PRO";
                _exit(batchcombine(r) == 0 ? 0 : 1);
            }
            int st = 0;
            waitpid(pid, &st, 0);
            pastend = !WIFSIGNALED(st);
            // The next run's turn finishes or undoes what the killed one left.
            ASSERT_TRUE(taketurn("."));
            giveturn(".");
            bool olds = get("combined.pro") == pa && get("combined.dta") == olddta;
            bool news = get("combined.pro") == pb && get("combined.dta") != olddta;
            EXPECT_TRUE(olds || news) << get("combined.pro") << get("combined.dta");
            EXPECT_TRUE(!pastend || news) << "a run not killed put its pair in place";
            EXPECT_EQ(names(), known) << "no scratch left";
        }
    }
}

}  // namespace
