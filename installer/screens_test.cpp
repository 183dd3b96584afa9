// Pictures of every screen of the installer, kept under docs/screens/ and
// shown in docs/screens.md; a screen that changes fails here until its
// picture is made again.
#include "dos/terminal/terminalseams.h"
#include "installer/tests/insttest.h"
#include "testkit/picturecheck.h"

namespace {

class Screens : public Scratch {};

TEST_F(Screens, EachScreenAsItWaitsForAKey)
{
    struct {
        const char* name;
        const char* keys;
        const char* missing;  // a package file taken away first
    } screens[] = {
        {"install-1-drive", "", nullptr},          {"install-2-path", "\r", nullptr},
        {"install-3-confirm", "\r\r", nullptr},    {"install-4-done", "\r\ry", nullptr},
        {"install-err-source", "\r\ry", "README"}, {"install-err-destination", "d\r\ry", nullptr},
    };
    for (const auto& s : screens) {
        TearDown();
        SetUp();
        package();
        if (s.missing)
            fs::remove(pkg / s.missing);
        setkeys({});
        addkeys(s.keys);
        auto end = runflow([] { instmain(); });
        ASSERT_TRUE(end && end->inputended) << s.name << ": the flow ended before its keys ran out";
        EXPECT_TRUE(pictureis(s.name));
    }
}

// The failure screen that has no picture of its own leaves row 25 blank
// too: a copy whose reads fail (a process's own memory at address 0, which
// is never mapped).
TEST_F(Screens, CopyFailureLeavesRowTwentyFiveBlank)
{
    package();
    fs::remove(pkg / "README");
    fs::create_symlink("/proc/self/mem", pkg / "README");
    setkeys({});
    addkeys("\r\ry");
    auto end = runflow([] { instmain(); });
    ASSERT_TRUE(end && end->inputended) << "the flow ended before its keys ran out";
    bool shown = false;
    for (int y = 1; y <= scrrows; ++y)
        shown |= rowtext(y).find("Error in copying file") != std::string::npos;
    EXPECT_TRUE(shown) << screenpicture();
    EXPECT_TRUE(rowtwentyfivefree("copy failure"));
}

}  // namespace
