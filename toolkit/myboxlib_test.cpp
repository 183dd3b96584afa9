/*
 * Draws boxes of several sizes on a blue screen and checks cells, window, colours and cursor.
 */
#include "toolkit/myboxlib.h"

#include "dos/terminal/terminalseams.h"
#include "testkit/flow.h"
#include "testkit/screencheck.h"

namespace {

void checkbox(int l, int t, int r, int b)
{
    memconsole();
    textbackground(1);
    clrscr();
    mywindow1(l, t, r, b);
    ASSERT_TRUE(screenis(wantscreen(0x17).shadowbox(l, t, r, b)));
    textinfo ti;
    gettextinfo(&ti);
    EXPECT_EQ(ti.winleft, 1);
    EXPECT_EQ(ti.wintop, 1);
    EXPECT_EQ(ti.winright, 80);
    EXPECT_EQ(ti.winbottom, 25);
    EXPECT_EQ(ti.attribute, 0x70);
    // The bottom shadow fills columns l + 1 to r, so the cursor stops just past r.
    EXPECT_EQ(cursorcol(), r + 1);
    EXPECT_EQ(cursorrow(), b + 1);
}

TEST(Box, WorkedExample) { checkbox(20, 5, 61, 14); }
TEST(Box, TheInstallersLargestBox) { checkbox(20, 2, 61, 23); }
// Width 3, height 2: no side rows.
TEST(Box, NarrowestBox) { checkbox(1, 1, 4, 2); }

}  // namespace
