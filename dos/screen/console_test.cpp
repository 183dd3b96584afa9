/*
 * Drives the console model through its public calls and reads the result back from the cells, the
 * cursor and the counters. Most tests set a window smaller than the screen, so that
 * window-relative and screen coordinates differ and a change outside the window would show. The
 * model is one global state, which is why the fixture resets it before each test.
 */
#include "dos/screen/console.h"

#include <gtest/gtest.h>

#include "dos/seams/resetseams.h"

namespace {

class Console : public ::testing::Test {
protected:
    void SetUp() override { resetseams(); }
};

TEST_F(Console, PutchWrapsAtTheWindowEdgeAndScrollsOnlyTheWindow)
{
    textbackground(1);
    clrscr();
    gotoxy(1, 25);
    cputs("outside");
    window(10, 5, 14, 6);
    textcolor(14);
    cputs("abcdefghijk");  // 11 characters into a 5x2 window: two scrolls
    // "abcde" fills row 5 and "fghij" row 6; the j in the last cell scrolls, which moves "fghij"
    // up and leaves k to begin the blank row.
    EXPECT_EQ(rowtext(5).substr(9, 5), "fghij");
    EXPECT_EQ(rowtext(6).substr(9, 5), "k    ");
    // Background 1 in bits 4-6 and foreground 14 make 0x1E.
    EXPECT_EQ(screencell(10, 6).attr, 0x1E);
    EXPECT_EQ(screencell(11, 6).attr, 0x1E);  // the scrolled-in row takes the current colours
    EXPECT_EQ(rowtext(25).substr(0, 7), "outside");
    EXPECT_EQ(rowtext(4), std::string(80, ' '));
    EXPECT_EQ(cursorcol(), 11);
    EXPECT_EQ(cursorrow(), 6);
}

TEST_F(Console, BellAndBackspaceMoveNothingAndEraseNothing)
{
    window(5, 1, 20, 3);
    cputs("ab");
    putch(7);
    beep();
    EXPECT_EQ(beepcount(), 2);
    EXPECT_EQ(wherex(), 3);
    putch(8);
    putch(8);
    putch(8);  // not past the window's left edge
    EXPECT_EQ(wherex(), 1);
    EXPECT_EQ(screencell(5, 1).ch, 'a');
    EXPECT_EQ(screencell(6, 1).ch, 'b');
}

TEST_F(Console, GotoxyOutsideTheWindowIsIgnored)
{
    window(10, 10, 20, 15);
    gotoxy(3, 4);
    struct {
        int x, y;
    } outside[] = {{0, 1}, {1, 0}, {12, 1}, {1, 7}, {-5, -5}, {100, 100}};
    // Column 12 would be 10 + 12 - 1 = 21, past 20, and row 7 would be 16, past 15.
    for (auto p : outside) {
        gotoxy(p.x, p.y);
        EXPECT_EQ(wherex(), 3) << p.x << "," << p.y;
        EXPECT_EQ(wherey(), 4) << p.x << "," << p.y;
    }
    gotoxy(11, 6);
    EXPECT_EQ(cursorcol(), 20);
    EXPECT_EQ(cursorrow(), 15);
}

TEST_F(Console, ClrscrFillsTheWindowInTheCurrentColoursAndHomes)
{
    textbackground(1);
    clrscr();
    window(3, 3, 5, 4);
    textbackground(7);
    textcolor(0);
    // Moves the cursor off the corner, so that the homing by clrscr can be seen.
    gotoxy(2, 2);
    clrscr();
    EXPECT_EQ(screencell(3, 3).attr, 0x70);
    EXPECT_EQ(screencell(5, 4).attr, 0x70);
    // Just outside the window the first clear still shows: background 1 with the default
    // foreground 7.
    EXPECT_EQ(screencell(6, 4).attr, 0x17);
    EXPECT_EQ(screencell(2, 3).attr, 0x17);
    EXPECT_EQ(cursorcol(), 3);
    EXPECT_EQ(cursorrow(), 3);
}

TEST_F(Console, ColoursKeepTheOtherHalfAndTheBlinkBit)
{
    textbackground(5);
    textcolor(128);
    // A colour call alters only what is written next, not the cells already there.
    EXPECT_EQ(screencell(1, 1).attr, 0x07);
    putch('<');
    EXPECT_EQ(screencell(1, 1).attr, 0xD0);  // blink, magenta, black
    textcolor(14);
    putch('x');
    EXPECT_EQ(screencell(2, 1).attr, 0x5E);
    textbackground(9);  // only the low three bits count
    putch('y');
    // 9 & 7 is 1, so the background becomes 0x10 and the foreground 14 stays.
    EXPECT_EQ(screencell(3, 1).attr, 0x1E);
}

TEST_F(Console, GettextinfoReportsColourTextMode)
{
    textinfo ti;
    window(2, 3, 40, 20);
    gettextinfo(&ti);
    EXPECT_EQ(ti.currmode, 3);
    EXPECT_EQ(ti.winleft, 2);
    EXPECT_EQ(ti.winbottom, 20);
}

TEST_F(Console, CursorTypeStartLineBitFiveHides)
{
    EXPECT_TRUE(cursorvisible());
    setcursortype(0x20, 7);
    EXPECT_FALSE(cursorvisible());
    setcursortype(6, 7);
    EXPECT_TRUE(cursorvisible());
}

}  // namespace
