#include "combiner/settings.h"

#include "combiner/combtest.h"

namespace {

using Settings = Comb;

TEST_F(Settings, ReadingRules)
{
    const std::string path24 = "C:\\VOXTAL\\DATA\\SURVEY001", path25 = path24 + "X";
    struct scase {
        const char* name;
        const char* bytes;  // nullptr: no settings file
        std::string path;
        int16_t page;
    } cases[] = {
        {"missing", nullptr, "", 0},
        {"the hand-off record", "\"current\",0,11", "current", 1},
        {"another path", "\"D:\\DATA\",0,11", "D:\\DATA", 1},
        {"followed by CR LF", "\"D:\\DATA\",0,11\r\n", "D:\\DATA", '\n' - '0'},
        {"the reset record", "\"\",0,0", "", 0},
        {"empty", "", "", 0},
        {"page 21", "\"x\",0,21", "x", 1},
        {"ends at ctrl-z",
         "\"current\",0,11\x1a"
         "5",
         "current", 1},
        {"carriage returns dropped", "\"cur\rrent\",0,1\r1", "current", 1},
        {"text before the quote joins the path", "ab\"cd\",0,11", "abcd", 1},
        {"no closing quote", "\"current,0,11", "", 1},
        {"24-character path", nullptr, path24, 1},
        {"25-character path is overlong", nullptr, path25, 0},
        {"overlong before any quote", "123456789012345678901234567890", "", 0},
        {"29 characters are not overlong", "12345678901234567890123456789", "", 9},
    };
    ASSERT_EQ(path24.size(), 24u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::string bytes = c.bytes ? c.bytes : "";
        if (std::string(c.name).find("character path") != std::string::npos)
            bytes = "\"" + c.path + "\",0,11";
        if (c.bytes || !bytes.empty())
            put("VOXTAL.DEF", bytes);
        textbuf<31> dfds;
        dfds.set("stale");
        int16_t page = 99;
        readinfo(dfds, page);
        EXPECT_EQ(dfds.view(), c.path);
        EXPECT_EQ(page, c.page);
        TearDown();
    }
}

TEST_F(Settings, RecordsWritten)
{
    put("Voxtal.Def", "old contents, longer than the record");
    EXPECT_TRUE(writeinfo("", 0));
    EXPECT_EQ(names(), (std::vector<std::string>{"Voxtal.Def"}));
    EXPECT_EQ(get("Voxtal.Def"), "\"\",0,0");
    EXPECT_TRUE(writeinfo("current", 11));
    EXPECT_EQ(get("Voxtal.Def"), "\"current\",0,11");
    std::filesystem::remove("Voxtal.Def");
    std::filesystem::create_directory("voxtal.def");
    EXPECT_FALSE(writeinfo("current", 11));
}

}  // namespace
