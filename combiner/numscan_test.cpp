#include "combiner/numscan.h"

#include <gtest/gtest.h>

#include <string>

#include "dos/dosnum.h"

namespace {

numscan scanned(const std::string& s)
{
    numscan n;
    for (char c : s)
        numfeed(n, c);
    return n;
}

// Fed one character at a time, the same value as the whole text converted.
TEST(Numscan, AgreesWithTheTextConversion)
{
    const char* texts[] = {"", "0", "12", " \t\n\v\f\r7", "+5", "-5", "-", "+", "- 5", "12x34", "x12", "007",
                           "32767", "32768", "-32768", "-32769", "65535", "65536", "123456789012345678901234567890",
                           "-99999", "  -0012,", "1 2"};
    for (const char* t : texts) {
        numscan n = scanned(t);
        EXPECT_EQ(numlow(n), atoi16(t)) << t;
        int16_t want = 0, got = 0;
        bool fits = atoi16fits(t, &want);
        EXPECT_EQ(numfits(n, &got), fits) << t;
        if (fits) {
            EXPECT_EQ(got, want) << t;
        }
    }
}

}  // namespace
