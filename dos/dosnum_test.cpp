/*
 * Checks the conversion of decimal text to 16-bit integers against tables of texts and results.
 * Each text in the first table goes both through atoi16 and, one character at a time, through
 * numfeed, whose scan numfits then judges. The second table puts such scans to numfitsu.
 */
#include "dos/dosnum.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The scan state alone carries the number from one call to the next; once a character has ended
// it, the rest, as the 34 of 12x34, changes nothing.
numscan scanned(const std::string& s)
{
    numscan n;
    for (char c : s)
        numfeed(n, c);
    return n;
}

TEST(Dosnum, ConvertsLikeTheDosRuntime)
{
    // Values out of range keep their low 16 bits: -32769 gives 32767, as 65536 - 32769 does.
    struct {
        const char* text;
        int16_t value;  // the low 16 bits
        bool fits;      // the value itself lies in -32768..32767
    } cases[] = {
        {"", 0, true},
        {"abc", 0, true},
        {"12", 12, true},
        {"  \t\n-7x", -7, true},
        {"+5,", 5, true},
        {"0007", 7, true},
        {"32767", 32767, true},
        {"-32768", -32768, true},
        {"32768", -32768, false},
        {"-32769", 32767, false},
        {"65535", -1, false},
        {"65536", 0, false},
        {"- 5", 0, true},
        {"-", 0, true},
        {"+", 0, true},
        {"12x34", 12, true},
        {"x12", 0, true},
        {"1 2", 1, true},
        {"  -0012,", -12, true},
        {"99999999999999999999", -1, false},
        {"123456789012345678901234567890", 2770, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(atoi16(c.text), c.value) << c.text;
        int16_t v = 1234;
        EXPECT_EQ(numfits(scanned(c.text), &v), c.fits) << c.text;
        if (c.fits) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

// The unsigned counts: the low 16 bits, unless the value itself would wrap.
TEST(Dosnum, UnsignedCountsThatWouldWrapAreRefused)
{
    // -1 is kept as 65535, but -32769 is refused.
    struct {
        const char* text;
        bool fits;
        uint16_t value;
    } cases[] = {
        {"0", true, 0},      {"99", true, 99},        {"65535", true, 65535}, {"65536", false, 0},
        {"-1", true, 65535}, {"-32768", true, 32768}, {"-32769", false, 0},   {"99999999", false, 0},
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
