// Pictures of every screen of the combiner, kept under docs/screens/ and
// shown in docs/screens.md; a screen that changes fails here until its
// picture is made again.
#include "combiner/combmain.h"
#include "combiner/tests/combtest.h"
#include "dos/terminal/terminalseams.h"
#include "testkit/picturecheck.h"

namespace {

class Screens : public Comb {
protected:
    void SetUp() override
    {
        Comb::SetUp();
        demofiles();
        put("SHORT.DTA", data("4,2,0,6,2", 4, 3, 4));
        put("EMPTY.DTA", "");
        put("BAD.PRO", "two,lines\r\n");
    }
};

TEST_F(Screens, EachScreenAsItWaitsForAKey)
{
    // The keys that bring the combiner to a screen; the picture is taken
    // when the keys have run out, that is, while it waits on that screen.
    struct {
        const char* name;
        const char* settings;  // nullptr: no settings file
        const char* keys;
    } screens[] = {
        {"vxtladd-1-drive", nullptr, ""},
        {"vxtladd-2-profile", nullptr, "\r"},
        {"vxtladd-3-first-data", nullptr, "\rdemo\r"},
        {"vxtladd-4-second-data", nullptr, "\rdemo\rdemo\r"},
        {"vxtladd-5-confirm", nullptr, "\rdemo\rdemo\rdemo2\r"},
        {"vxtladd-6-result", nullptr, "\rdemo\rdemo\rdemo2\ry"},
        {"vxtladd-err-extension", nullptr, "\rdemo.txt\r"},
        {"vxtladd-err-too-long", nullptr, "\rdemo\rabcdefghi\r"},
        {"vxtladd-err-same-names", nullptr, "\rdemo\rdemo\rDEMO.DTA\r"},
        {"vxtladd-err-no-profile", nullptr, "\rnone\rdemo\rdemo2\ry"},
        {"vxtladd-err-bad-profile", nullptr, "\rbad\rdemo\rdemo2\ry"},
        {"vxtladd-err-no-first", nullptr, "\rdemo\rnone\rdemo2\ry"},
        {"vxtladd-err-empty-data", nullptr, "\rdemo\rdemo\rempty\ry"},
        {"vxtladd-err-defective", nullptr, "\rdemo\rdemo\rshort\ry"},
        {"vxtladd-err-no-voxtal", "\"current\",0,11", "demo\rdemo\rdemo2\ry "},
    };
    for (const auto& s : screens) {
        SetUp();
        if (s.settings)
            put("voxtal.def", s.settings);
        setkeys({});
        addkeys(s.keys);
        auto end = runflow([] { vxtladd(); });
        ASSERT_TRUE(end && end->inputended) << s.name << ": the flow ended before its keys ran out";
        EXPECT_TRUE(pictureis(s.name));
        ::tcloseall();
    }
}

// The failure screens that have no picture of their own leave row 25 blank
// too.
TEST_F(Screens, FailureScreensWithoutAPictureLeaveRowTwentyFiveBlank)
{
    struct {
        const char* name;
        const char* keys;
        const char* text;
    } screens[] = {
        {"sum too large", "\rsum\rsuma\rsumb\ry", "Sum too large for a data file"},
        {"write failure", "\rdemo\rdemo\rdemo2\ry", "Error in writing file to drive"},
        {"missing second data file", "\rdemo\rdemo\rnone\ry", "Can't find second data file"},
    };
    for (const auto& s : screens) {
        SetUp();
        put("SUM.PRO", "0,1,\r\n");
        put("SUMA.DTA", "1,0,0,0,0\r\n30000,1\r\n");
        put("SUMB.DTA", "1,0,0,0,0\r\n2768,1\r\n");
        if (std::string_view(s.name) == "write failure")
            std::filesystem::create_directories("combined.dta/x");
        setkeys({});
        addkeys(s.keys);
        auto end = runflow([] { vxtladd(); });
        ASSERT_TRUE(end && end->inputended) << s.name << ": the flow ended before its keys ran out";
        bool shown = false;
        for (int y = 1; y <= scrrows; ++y)
            shown |= rowtext(y).find(s.text) != std::string::npos;
        EXPECT_TRUE(shown) << s.name << ":\n" << screenpicture();
        EXPECT_TRUE(rowtwentyfivefree(s.name));
        ::tcloseall();
    }
}

}  // namespace
