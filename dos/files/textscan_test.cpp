// The buffer as the body-line reader scans it and the writer formats into
// it: Ctrl-Z ends the text, a refill keeps what was not yet read, and bytes
// made in the buffer reach the file as they are.
#include "dos/files/textscan.h"

#include <string>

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

TEST_F(Textscan, TheBufferAReaderScansEndsAtCtrlZ)
{
    for (std::size_t at : {std::size_t{0}, std::size_t{5}, tbufsize - 1, tbufsize, tbufsize + 1, 2 * tbufsize + 3}) {
        SCOPED_TRACE("Ctrl-Z at " + std::to_string(at));
        std::string text;
        for (std::size_t i = 0; i < at; ++i)
            text += i % 7 == 6 ? '\r' : static_cast<char>('a' + i % 26);
        put("t.txt", text +
                         "\x1a"
                         "after\r\n");
        for (bool mixed : {false, true}) {
            tfile* f = topen("t.txt");
            ASSERT_NE(f, nullptr);
            std::string seen;
            for (std::span<const char> t = tpeek(f); !t.empty(); t = tpeek(f)) {
                std::size_t take = mixed ? std::min<std::size_t>(t.size(), 1000) : t.size();
                seen.append(t.data(), take);
                tskip(f, take);
                if (int c = mixed ? tgetc(f) : -1; c >= 0)
                    seen += static_cast<char>(c);
            }
            std::string want = text;
            if (mixed) {  // tgetc drops the carriage returns it meets
                std::erase(seen, '\r');
                std::erase(want, '\r');
            }
            EXPECT_EQ(seen, want) << (mixed ? "with tgetc between" : "scans alone");
            EXPECT_EQ(tgetc(f), -1);
            EXPECT_TRUE(tpeek(f).empty());
            EXPECT_TRUE(tclose(f));
        }
    }
}

// A reader taking whole lines refills with what it has not read kept in
// front, so the text comes out the same wherever it refills; a Ctrl-Z in
// what a refill adds still ends the text, and a full buffer is left as it
// is.
TEST_F(Textscan, ARefillKeepsTheUnreadText)
{
    std::string text;
    for (int i = 0; text.size() < 3 * tbufsize; ++i)
        text += std::to_string(i) + ",7\r\n";
    for (std::size_t leave : {std::size_t{0}, std::size_t{1}, std::size_t{700}, tbufsize / 2}) {
        SCOPED_TRACE("refill with " + std::to_string(leave) + " unread");
        put("t.txt", text + "\x1a" + "after");
        tfile* f = topen("t.txt");
        ASSERT_NE(f, nullptr);
        std::string seen;
        for (std::span<const char> t = tpeek(f); !t.empty(); t = tpeek(f)) {
            std::size_t take = t.size() > leave ? t.size() - leave : t.size();
            seen.append(t.data(), take);
            tskip(f, take);
            if (tpeek(f).size() == leave && leave > 0) {
                bool more = trefill(f);
                EXPECT_EQ(std::string(tpeek(f).data(), leave), text.substr(seen.size(), leave));
                if (!more) {
                    EXPECT_EQ(tpeek(f).size(), leave);
                }
            }
        }
        EXPECT_EQ(seen, text);
        EXPECT_FALSE(trefill(f));
        EXPECT_TRUE(tclose(f));
    }
    put("t.txt", std::string(2 * tbufsize, 'x'));
    tfile* f = topen("t.txt");
    ASSERT_EQ(tpeek(f).size(), tbufsize);
    EXPECT_FALSE(trefill(f)) << "no room to refill";
    EXPECT_EQ(tpeek(f).size(), tbufsize);
    tskip(f, 1);
    EXPECT_TRUE(trefill(f));
    EXPECT_EQ(tpeek(f).size(), tbufsize);
    EXPECT_TRUE(tclose(f));
}

// A writer formatting into the buffer itself: its bytes go out as they are,
// in order with tputc's, across flushes of the buffer.
TEST_F(Textscan, BytesMadeInTheBufferAreWrittenAsTheyAre)
{
    tfile* f = tcreate("out.txt");
    ASSERT_NE(f, nullptr);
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
    EXPECT_EQ(troom(f, tbufsize + 1), nullptr) << "no more room than the buffer has";
    ASSERT_NE(troom(f, tbufsize), nullptr);
    EXPECT_TRUE(tclose(f));
    EXPECT_EQ(get("out.txt"), want);
}

}  // namespace
