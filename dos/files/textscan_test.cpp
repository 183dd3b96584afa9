// The buffer as the writer formats into it: bytes made in the buffer reach
// the file as they are.
#include "dos/files/textscan.h"

#include <random>
#include <string>
#include <vector>

#include "dos/seams/resetseams.h"
#include "testkit/testdir.h"

namespace {

class Textscan : public InTempDir {
protected:
    void SetUp() override
    {
        InTempDir::SetUp();
        resetseams();
    }
};

// A writer formatting into the buffer itself: its bytes go out as they are,
// in order with tputc's, across flushes of the buffer, whether full buffers
// are written behind it or, with small writes, at once from a quarter of
// the buffer; the file opened next in its place has the whole buffer.
TEST_F(Textscan, BytesMadeInTheBufferAreWrittenAsTheyAre)
{
    for (bool small : {false, true}) {
        SCOPED_TRACE(small ? "small writes" : "written behind");
        tfile* f = tcreate("out.txt");
        ASSERT_NE(f, nullptr);
        if (small)
            tsmallwrites(f);
        const std::size_t room = small ? tbufsize / 4 : tbufsize;
        std::string want;
        for (int i = 0; i < 10000; ++i) {
            char* p = troom(f, 16);
            ASSERT_NE(p, nullptr);
            std::string raw = std::to_string(i) + "\n";  // a bare line feed: not turned into CR LF
            p = std::copy(raw.begin(), raw.end(), p);
            tfilled(f, tnewline(p));
            tputc(f, '\n');
            want += raw + "\r\n\r\n";
        }
        EXPECT_EQ(troom(f, room + 1), nullptr) << "no more room than the buffer has";
        ASSERT_NE(troom(f, room), nullptr);
        EXPECT_TRUE(tclose(f));
        EXPECT_EQ(get("out.txt"), want);
    }
    tfile* next = tcreate("next.txt");
    ASSERT_NE(next, nullptr);
    EXPECT_NE(troom(next, tbufsize), nullptr);
    EXPECT_TRUE(tclose(next));
}

// Text written a stretch at a time is what a character at a time makes of
// it: carriage returns dropped, each line feed CR LF, whatever the text and
// wherever its stretches are cut (a CR LF cut in two, a stretch longer than
// half the buffer, line feeds only, which double).
TEST_F(Textscan, TextAStretchAtATimeIsTextACharacterAtATime)
{
    std::mt19937 draws(26);
    auto text = [&](std::size_t n, int oddness) {
        std::string t;
        while (t.size() < n) {
            int r = static_cast<int>(draws() % 100);
            t += r < oddness ? (r % 2 ? "\r" : "\n") : r < 80 ? "x" : "\r\n";
        }
        return t;
    };
    struct row {
        const char* what;
        std::string text;
    };
    const std::vector<row> rows = {
        {"CR LF text", text(3 * tbufsize, 0)},
        {"stray carriage returns and line feeds", text(3 * tbufsize, 4)},
        {"mostly odd", text(20000, 60)},
        {"line feeds only", std::string(tbufsize + 5, '\n')},
        {"carriage returns only", std::string(tbufsize + 5, '\r')},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::string want;
        for (char c : r.text)
            if (c != '\r')
                want += c == '\n' ? "\r\n" : std::string(1, c);
        for (bool whole : {true, false}) {
            tfile* f = tcreate("out.txt");
            ASSERT_NE(f, nullptr);
            std::span<const char> left(r.text);
            while (!left.empty()) {
                std::size_t n = whole ? left.size() : std::min<std::size_t>(left.size(), 1 + draws() % 3000);
                ASSERT_TRUE(tputtext(f, left.first(n)));
                left = left.subspan(n);
            }
            ASSERT_TRUE(tclose(f));
            EXPECT_TRUE(get("out.txt") == want) << (whole ? "at once" : "in stretches");
        }
    }
}

}  // namespace
