/*
 * Checks lookups against real files in a temporary directory, and splitting and folding on plain
 * strings. The fixture makes a fresh directory for each of its tests and removes it afterwards, so
 * no entries carry over.
 */
#include "dos/files/dosname.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>
#include <sys/stat.h>

#include "testkit/files.h"

namespace {

class Dosname : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        dir = testkit::maketempdir("dosname").string();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { testkit::removetree(dir); }
    void touch(const std::string& rel) { std::ofstream(dir + "/" + rel) << "x"; }
};

TEST_F(Dosname, AnExactMatchWinsOverOtherCases)
{
    touch("DEMO.DTA");
    touch("demo.dta");
    EXPECT_EQ(findentry(dir, "demo.dta"), "demo.dta");
    EXPECT_EQ(findentry(dir, "DEMO.DTA"), "DEMO.DTA");
    // Neither entry is spelled this way, so byte order decides: 'D' (0x44) sorts before 'd'
    // (0x64).
    EXPECT_EQ(findentry(dir, "Demo.Dta"), "DEMO.DTA");
    EXPECT_EQ(findentry(dir, "other"), "");
    EXPECT_EQ(findentry(dir + "/none", "x"), "");

    touch("Demo.dta");
    dosmatches m = findmatches(dir, "Demo.Dta");
    EXPECT_EQ(m.first, "DEMO.DTA");
    ASSERT_EQ(m.nothers, 2u);
    // Compared as a set because others fills in the order readdir gives, which is not fixed. The
    // count asserted above keeps the range to filled slots.
    std::set<std::string> others(m.others.begin(), m.others.begin() + 2);
    EXPECT_EQ(others, (std::set<std::string>{"Demo.dta", "demo.dta"}));
    EXPECT_EQ(findmatches(dir, "demo.dta").first, "demo.dta");
}

TEST(Nextcomp, SplitsAtEitherSeparatorAndSkipsEmptyComponents)
{
    struct compcase {
        std::string_view path;
        std::vector<std::string_view> comps;
    };
    const std::vector<compcase> cases = {
        {"", {}},
        {"\\", {}},
        {"\\\\/", {}},
        {"A", {"A"}},
        {"\\DATA\\DEMO.PRO", {"DATA", "DEMO.PRO"}},
        {"data/x\\\\y\\", {"data", "x", "y"}},
        {".\\..\\b", {".", "..", "b"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string_view> got;
        // Starts anew for each path, since nextcomp leaves it past the end.
        std::size_t at = 0;
        std::string_view comp;
        while (nextcomp(c.path, &at, &comp))
            got.push_back(comp);
        EXPECT_EQ(got, c.comps) << c.path;
    }
}

TEST(Dosupper, FoldsOnlyAsciiLetters)
{
    // The byte 0x82 and '{', which follows 'z' in ASCII, lie just outside the folded range and
    // must come through unchanged.
    EXPECT_EQ(dosupper("ab\x82z{~1"), "AB\x82Z{~1");
    EXPECT_TRUE(dosequal("demo.pro", "DEMO.PRO"));
    EXPECT_FALSE(dosequal("demo.pro", "DEMO.PR"));
}

}  // namespace
