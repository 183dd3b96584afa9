// The built combiner on a terminal: in a window of 24 rows it shows rows
// 1-24 exactly as in 80x25 and combines; a terminal that cannot show the
// screens is refused untouched, while piped keys still run it.
#include "combiner/tests/combtest.h"
#include "testkit/faultkit.h"

namespace {

using faultkit::proc;
using testpty::step;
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
    for (int rows : {25, 24}) {
        SCOPED_TRACE(std::to_string(rows) + " rows");
        SetUp();
        demofiles();
        proc p(vxtladdbin, dir.string(), {}, true, rows);
        std::vector<testkit::vscreen> seen = testpty::walk(p, steps);
        testpty::checkrows(steps, seen, rows, at25);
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

TEST_F(CombinerOnATerminal, ATerminalWithoutAUsableTermIsRefusedUntouched)
{
    const struct {
        const char* term;
        const char* why;
    } cases[] = {{nullptr, "TERM is not set"}, {"", "TERM is empty"}, {"dumb", "TERM=dumb"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        testpty::termrun r = testpty::runwithterm(vxtladdbin, dir.string(), c.term);
        EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 1) << r.status;
        EXPECT_EQ(r.err, std::string("vxtladd: this terminal (") + c.why +
                             ") cannot show the screens; run it in a terminal such as xterm, or pipe the keys in\n");
        EXPECT_EQ(r.out, "") << "nothing written to the terminal";
        EXPECT_TRUE(r.modekept);
    }
    EXPECT_EQ(names(), std::vector<std::string>{});

    // Keys piped in: TERM does not matter.
    demofiles();
    proc p(vxtladdbin, dir.string(), {"TERM=dumb"}, false);
    p.type("\rdemo\rdemo\rdemo2\ry ");
    p.closekeys();
    ASSERT_TRUE(p.waitend());
    EXPECT_TRUE(WIFEXITED(p.status) && WEXITSTATUS(p.status) == 0) << p.status;
    EXPECT_FALSE(get("combined.dta").empty());
}

}  // namespace
