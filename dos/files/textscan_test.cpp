// The buffer as the writer formats into it: bytes made in the buffer reach
// the file as they are.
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

}  // namespace
