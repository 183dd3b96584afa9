/*
 * Runs the text-file calls in a scratch directory and compares what the program sees with the
 * bytes on the host's disk. The fixture's put and get handle those bytes as they are, so the CR LF
 * and Ctrl-Z handling in between shows. Open files sit in a fixed pool shared by the whole
 * process, so a test closes what it opens. Names are given in the DOS manner and matched to host
 * files without regard to case.
 */
#include "dos/textfile.h"

#include <array>
#include <sys/stat.h>

#include "dos/testdir.h"

namespace {

using Textfile = InTempDir;
using strings = std::vector<std::string>;

std::string readall(tfile* f)
{
    std::string s;
    for (int c = tgetc(f); c >= 0; c = tgetc(f))
        s += static_cast<char>(c);
    return s;
}

TEST_F(Textfile, ReadingDropsCarriageReturnsAndStopsAtCtrlZ)
{
    // Every carriage return goes, not just the one before a newline: "a\r\rb\r" reads as "ab". The
    // literals are split after \x1a because a following "a" or "c" would count as another hex
    // digit.
    struct rcase {
        std::string bytes, text;
    } cases[] = {
        {"ab\r\ncd\r\n", "ab\ncd\n"},
        {"a\r\rb\r", "ab"},
        {"ab\x1a" "cd\r\n", "ab"},
        {"\x1a" "ab", ""},
        {"", ""},
        {"no end", "no end"},
    };
    for (const auto& c : cases) {
        put("t.txt", c.bytes);
        tfile* f = topen("t.txt");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(readall(f), c.text) << c.bytes;
        EXPECT_EQ(tgetc(f), -1);
        EXPECT_TRUE(tclose(f));
    }
}

TEST_F(Textfile, ALongLineCountsAsOneLine)
{
    put("t.txt", std::string(300, 'x') + "\r\nnext\r\nlast");
    tfile* f = topen("t.txt");
    // Six bytes hold five characters and the zero. The first call keeps five of the 300 x's and
    // reads on past the newline, so the second starts at "next", which with its newline just fits.
    std::array<char, 6> buf{};
    ASSERT_TRUE(tgets(f, buf));
    EXPECT_STREQ(buf.data(), "xxxxx");
    ASSERT_TRUE(tgets(f, buf));
    EXPECT_STREQ(buf.data(), "next\n");
    ASSERT_TRUE(tgets(f, buf));
    EXPECT_STREQ(buf.data(), "last");
    EXPECT_FALSE(tgets(f, buf));
    EXPECT_STREQ(buf.data(), "");
    tclose(f);
}

TEST_F(Textfile, WritingTurnsNewlinesIntoCrLf)
{
    tfile* f = tcreate("out.txt");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(tputc(f, 'a'));
    EXPECT_TRUE(tputc(f, '\n'));
    EXPECT_TRUE(tprintf(f, "%c%s%c%c%d%c%d", '"', "current", '"', ',', 0, ',', int16_t{-11}));
    EXPECT_TRUE(tprintf(f, "%d%%%c", 32767L, '\n'));
    EXPECT_TRUE(tclose(f));
    EXPECT_EQ(get("out.txt"), "a\r\n\"current\",0,-1132767%\r\n");
    // Creating the file again empties it, although nothing is written before the close.
    f = tcreate("out.txt");
    EXPECT_TRUE(tclose(f));
    EXPECT_EQ(get("out.txt"), "");
}

TEST_F(Textfile, ABufferFullerThanOneBlockIsWrittenWhole)
{
    // The lines come to 38,890 digits and 20,000 line-end bytes, 58,890 in all.
    tfile* f = tcreate("big.txt");
    for (int i = 0; i < 10000; ++i)
        tprintf(f, "%d%c", i, '\n');
    EXPECT_TRUE(tsync(f));
    EXPECT_TRUE(tclose(f));
    f = topen("big.txt");
    std::array<char, 8> buf{};
    int lines = 0;
    bool ordered = true;
    // Once a line differs, the && no longer reaches lines++, so the count stops at the first bad
    // line.
    while (tgets(f, buf))
        ordered = ordered && std::string(buf.data()) == std::to_string(lines++) + "\n";
    tclose(f);
    EXPECT_EQ(lines, 10000);
    EXPECT_TRUE(ordered);
}

TEST_F(Textfile, NamesMatchRegardlessOfCase)
{
    put("demo.pro", "x");
    tfile* f = topen("DEMO.PRO");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(tgetc(f), 'x');
    tclose(f);
    EXPECT_EQ(topen("NONE.PRO"), nullptr);
    std::filesystem::create_directory("Sub");
    put("Sub/Data.Dta", "y");
    f = topen("sub\\DATA.DTA");
    ASSERT_NE(f, nullptr);
    tclose(f);
    EXPECT_EQ(topen("sub"), nullptr) << "a directory is not a text file";
}

TEST_F(Textfile, AnOutputReplacesTheFileItsNameMatches)
{
    put("COMBINED.DTA", "old");
    tfile* f = tcreate("combined.dta");
    tputs(f, "new");
    tclose(f);
    EXPECT_EQ(names(), (strings{"COMBINED.DTA"}));
    EXPECT_EQ(get("COMBINED.DTA"), "new");

    f = tcreate("fresh.txt");
    tclose(f);
    EXPECT_TRUE(exists("fresh.txt")) << "a new file is spelled as the program gives it";

    // Two files match and neither is spelled as asked: one takes the output and the other is
    // removed. In the rename test below, the exactly spelled file is the one kept.
    put("Two.txt", "1");
    put("TWO.TXT", "2");
    f = tcreate("two.txt");
    tclose(f);
    EXPECT_EQ(names(), (strings{"COMBINED.DTA", "TWO.TXT", "fresh.txt"}));
}

TEST_F(Textfile, RenameIsOneStepOverTheMatchingFile)
{
    put("COMBINED.DTA", "old");
    put("combined.dta", "old2");
    put("temps.dta", "new");
    EXPECT_TRUE(trename("TEMPS.DTA", "combined.dta"));
    EXPECT_EQ(names(), (strings{"combined.dta"}));
    EXPECT_EQ(get("combined.dta"), "new");
    // The source is gone by now, so the rename fails before any variant is dropped and the target
    // keeps its text.
    EXPECT_FALSE(trename("temps.dta", "combined.dta"));
    EXPECT_EQ(get("combined.dta"), "new");

    put("a.txt", "a");
    EXPECT_TRUE(trename("a.txt", "Fresh.Txt"));
    EXPECT_EQ(names(), (strings{"Fresh.Txt", "combined.dta"}));
}

TEST_F(Textfile, RemoveTakesEveryMatch)
{
    put("x.dta", "1");
    put("X.DTA", "2");
    put("keep", "3");
    EXPECT_TRUE(tremove("x.Dta"));
    EXPECT_FALSE(tremove("x.dta"));
    EXPECT_EQ(names(), (strings{"keep"}));
}

TEST_F(Textfile, SameFileByIdentity)
{
    // Equal contents do not make two files the same, as device and inode are compared. A missing
    // file is not even the same as itself, because stat fails.
    put("combined.pro", "p");
    put("other.pro", "p");
    EXPECT_TRUE(tsamefile("COMBINED.PRO", "combined.pro"));
    EXPECT_TRUE(tsamefile(".\\Combined.pro", "combined.pro"));
    EXPECT_FALSE(tsamefile("other.pro", "combined.pro"));
    EXPECT_FALSE(tsamefile("none.pro", "none.pro"));
}

TEST_F(Textfile, WriteFailuresAreReported)
{
    std::filesystem::create_directory("dir.txt");
    EXPECT_EQ(tcreate("DIR.TXT"), nullptr);
    std::filesystem::create_symlink("/dev/full", "full.txt");
    tfile* f = tcreate("full.txt");
    ASSERT_NE(f, nullptr);
    tputs(f, "data");
    EXPECT_FALSE(tsync(f));
    EXPECT_TRUE(terror(f));
    EXPECT_FALSE(tclose(f));
    f = tcreate("full.txt");
    tputs(f, "data");
    EXPECT_FALSE(tclose(f)) << "a failure at the close's flush counts too";
}

TEST_F(Textfile, CloseAllAndTheFixedPool)
{
    put("a", "a");
    std::vector<tfile*> open;
    // Ends when no slot is free and topen gives null. After tcloseall the pointers collected here
    // refer to cleared slots and must not be used.
    for (tfile* f = topen("a"); f; f = topen("a"))
        open.push_back(f);
    EXPECT_GE(open.size(), 3u);
    tcloseall();
    tfile* f = topen("a");
    EXPECT_NE(f, nullptr);
    tcloseall();
}

TEST_F(Textfile, UniqueScratchNames)
{
    std::string a, b;
    tfile* fa = tcreateunique(&a);
    tfile* fb = tcreateunique(&b);
    ASSERT_TRUE(fa && fb);
    EXPECT_NE(a, b);
    EXPECT_TRUE(exists(a) && exists(b));
    tcloseall();
}

}  // namespace
