// The built combiner on a terminal: in a window of 24 rows it shows rows
// 1-24 exactly as in 80x25 and combines. A terminal that cannot show the
// screens: progtests/dumbterm_test.cpp, for both programs.
#include "combiner/tests/combtest.h"
#include "testkit/faultkit.h"

namespace {

using faultkit::proc;
using testpty::step;
// Runs the built combiner on terminals and judges it by its screens, exit status, error text and
// files. The first test walks one dialogue at two window heights and compares the passes; the
// second varies TERM, then pipes the keys in.
const std::string vxtladdbin = VXTLADD_PATH;

class CombinerOnATerminal : public Comb {};

TEST_F(CombinerOnATerminal, AWindowOf24RowsShowsWhat80x25ShowsAndCombines)
{
    const std::vector<step> steps = {
        {"", "Press ENTER for current Drive/Directory"},
        {"\r", "(or press ENTER alone to exit)"},
        {"demo\r", "FIRST DATA"},
        {"demo\r", "SECOND DATA"},
        {"demo2\r", "Is this correct? (Y/N)"},
        {"y", "PRESS ANY KEY"},
    };
    std::vector<testkit::vscreen> at25;
    std::string combined;
    // The order matters: the 25-row pass comes first and fills at25 and combined, which the 24-row
    // pass is then held against.
    for (int rows : {25, 24}) {
        SCOPED_TRACE(std::to_string(rows) + " rows");
        // GoogleTest sets the fixture up once per test, not per pass, so the loop does it itself.
        SetUp();
        demofiles();
        proc p(vxtladdbin, dir.string(), {}, true, rows);
        std::vector<testkit::vscreen> seen = testpty::walk(p, steps);
        testpty::checkrows(steps, seen, rows, at25);
        // A fatal assertion inside a helper leaves only that helper, so the test has to stop
        // itself here.
        if (HasFatalFailure())
            return;
        p.type(" ");
        ASSERT_TRUE(p.waitend());
        EXPECT_TRUE(WIFEXITED(p.status) && WEXITSTATUS(p.status) == 0) << p.status;
        std::string made = get("combined.dta");
        EXPECT_FALSE(made.empty());
        if (rows == 25) {
            at25 = seen;
            combined = made;
        } else {
            EXPECT_EQ(made, combined);
        }
    }
}

}  // namespace
