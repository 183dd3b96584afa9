#include "toolkit/mycsrlib.h"

#include "dos/terminal/terminalseams.h"
#include "testkit/flow.h"

namespace {

TEST(Cursor, OffHidesAndOnShowsTheModeThreeShape)
{
    memconsole();
    gotoxy(7, 9);
    cursoff();
    EXPECT_FALSE(cursorvisible());
    EXPECT_EQ(cursorstart(), 0x20);
    EXPECT_EQ(cursorcol(), 7);
    curson();
    EXPECT_TRUE(cursorvisible());
    // The mode here is not 1, so curson takes its 6 and 7 branch.
    EXPECT_EQ(cursorstart(), 6);
    EXPECT_EQ(cursorend(), 7);
    EXPECT_EQ(cursorrow(), 9);
}

}  // namespace
