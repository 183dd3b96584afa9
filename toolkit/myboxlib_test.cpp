#include "toolkit/myboxlib.h"

#include "dos/terminalseams.h"
#include "testkit/flow.h"

namespace {

// Expected character of a mywindow1 box at screen cell (x, y), or -1
// outside the box and its shadows.
int boxchar(int l, int t, int r, int b, int x, int y)
{
    if (y == b + 1)
        return x >= l + 1 && x <= r ? 0xDF : -1;
    if (y < t || y > b || x < l || x > r)
        return -1;
    if (x == r)
        return 0xDB;
    if (y == t)
        return x == l ? 0xC9 : x == r - 1 ? 0xBB : 0xCD;
    if (y == b)
        return x == l ? 0xC8 : x == r - 1 ? 0xBC : 0xCD;
    return x == l || x == r - 1 ? 0xBA : ' ';
}

void checkbox(int l, int t, int r, int b)
{
    memconsole();
    textbackground(1);
    clrscr();
    mywindow1(l, t, r, b);
    for (int y = 1; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x) {
            int want = boxchar(l, t, r, b, x, y);
            const cell& c = screencell(x, y);
            if (want < 0) {
                ASSERT_EQ(c, (cell{' ', 0x17})) << x << "," << y;
            } else {
                ASSERT_EQ(c.ch, want) << x << "," << y;
                ASSERT_EQ(c.attr, y == b + 1 ? 0x10 : 0x70) << x << "," << y;
            }
        }
    textinfo ti;
    gettextinfo(&ti);
    EXPECT_EQ(ti.winleft, 1);
    EXPECT_EQ(ti.wintop, 1);
    EXPECT_EQ(ti.winright, 80);
    EXPECT_EQ(ti.winbottom, 25);
    EXPECT_EQ(ti.attribute, 0x70);
    EXPECT_EQ(cursorcol(), r + 1);
    EXPECT_EQ(cursorrow(), b + 1);
}

TEST(Box, WorkedExample) { checkbox(20, 5, 61, 14); }
TEST(Box, TheInstallersLargestBox) { checkbox(20, 2, 61, 23); }
TEST(Box, NarrowestBox) { checkbox(1, 1, 4, 2); }

}  // namespace
