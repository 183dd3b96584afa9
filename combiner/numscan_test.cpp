/*
 * Checks the character-by-character scan against the whole-text conversions atoi16 and atoi16fits,
 * and against a table of expected unsigned values. Both tests pass each text through scanned,
 * which starts from a fresh numscan, so no state carries over between cases.
 */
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
    // In "- 5" the blank after the sign ends the scan, so the value is 0; blanks are skipped only
    // before the sign.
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

// The unsigned counts: the low 16 bits, unless the value itself would wrap.
TEST(Numscan, UnsignedCountsThatWouldWrapAreRefused)
{
    // A negative text counts by its wrapped value: -1 fits as 65535, but -32769 is refused
    // although its low 16 bits are 32767.
    struct {
        const char* text;
        bool fits;
        uint16_t value;
    } cases[] = {
        {"0", true, 0},          {"99", true, 99},     {"65535", true, 65535}, {"65536", false, 0},
        {"-1", true, 65535},     {"-32768", true, 32768}, {"-32769", false, 0}, {"99999999", false, 0},
    };
    for (const auto& c : cases) {
        uint16_t got = 7;
        EXPECT_EQ(numfitsu(scanned(c.text), &got), c.fits) << c.text;
        if (c.fits) {
            EXPECT_EQ(got, c.value) << c.text;
        }
    }
}

}  // namespace
