/*
 * Draws frames on the in-memory console and compares the cells, colours and cursor left behind.
 */
#include "toolkit/framelib.h"

#include "dos/terminal/terminalseams.h"
#include "testkit/flow.h"
#include "testkit/screencheck.h"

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
    // The i keeps 0x17 while the lines get 0x1E, yellow on blue.
    ASSERT_TRUE(screenis(wantscreen(0x17).at(10, 10, "i", 0x17).box(5, 18, 3, 78, 0x1E)));
    EXPECT_EQ(cursorcol(), 79);
    EXPECT_EQ(cursorrow(), 18);
}

TEST(Frame, NarrowestFramesAndTheDoubleLine)
{
    memconsole();
    // Two rows by two columns: no loop body runs and the four corners touch.
    frame(2, 3, 5, 6);
    EXPECT_EQ(textat(5, 2, 2), "\xDA\xBF");
    EXPECT_EQ(textat(5, 3, 2), "\xC0\xD9");
    frame2(10, 12, 1, 4);
    EXPECT_EQ(textat(1, 10, 4), "\xC9\xCD\xCD\xBB");
    EXPECT_EQ(textat(1, 11, 4), "\xBA  \xBA");
    EXPECT_EQ(textat(1, 12, 4), "\xC8\xCD\xCD\xBC");
}

}  // namespace
