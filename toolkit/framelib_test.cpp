#include "toolkit/framelib.h"

#include "dos/terminalseams.h"
#include "testkit/flow.h"

namespace {

// The frame with t 5, b 18, l 3 and r 78, cell for cell.
TEST(Frame, WorkedExample)
{
    memconsole();
    textbackground(1);
    clrscr();
    gotoxy(10, 10);
    putch('i');
    textcolor(14);
    frame(5, 18, 3, 78);
    for (int y = 1; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x) {
            int want = ' ';
            if (y == 5 || y == 18) {
                if (x == 3)
                    want = y == 5 ? 0xDA : 0xC0;
                else if (x == 78)
                    want = y == 5 ? 0xBF : 0xD9;
                else if (x > 3 && x < 78)
                    want = 0xC4;
            } else if (y > 5 && y < 18 && (x == 3 || x == 78)) {
                want = 0xB3;
            } else if (x == 10 && y == 10) {
                want = 'i';
            }
            ASSERT_EQ(screencell(x, y).ch, want) << x << "," << y;
            ASSERT_EQ(screencell(x, y).attr, want == ' ' || want == 'i' ? 0x17 : 0x1E) << x << "," << y;
        }
    EXPECT_EQ(cursorcol(), 79);
    EXPECT_EQ(cursorrow(), 18);
}

TEST(Frame, NarrowestFramesAndTheDoubleLine)
{
    memconsole();
    frame(2, 3, 5, 6);
    EXPECT_EQ(textat(5, 2, 2), "\xDA\xBF");
    EXPECT_EQ(textat(5, 3, 2), "\xC0\xD9");
    frame2(10, 12, 1, 4);
    EXPECT_EQ(textat(1, 10, 4), "\xC9\xCD\xCD\xBB");
    EXPECT_EQ(textat(1, 11, 4), "\xBA  \xBA");
    EXPECT_EQ(textat(1, 12, 4), "\xC8\xCD\xCD\xBC");
}

}  // namespace
