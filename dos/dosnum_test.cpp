#include "dos/dosnum.h"

#include <gtest/gtest.h>

namespace {

TEST(Dosnum, ConvertsLikeTheDosRuntime)
{
    struct {
        const char* text;
        int16_t value;
        bool fits;
    } cases[] = {
        {"", 0, true},         {"abc", 0, true},         {"12", 12, true},
        {"  \t\n-7x", -7, true}, {"+5,", 5, true},         {"0007", 7, true},
        {"32767", 32767, true}, {"-32768", -32768, true}, {"32768", -32768, false},
        {"65535", -1, false},  {"65536", 0, false},      {"- 5", 0, true},
        {"99999999999999999999", -1, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(atoi16(c.text), c.value) << c.text;
        int16_t v = 1234;
        EXPECT_EQ(atoi16fits(c.text, &v), c.fits) << c.text;
        if (c.fits) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

}  // namespace
