#include "dos/shared/dosnum.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>

namespace {

numscan scanned(const std::string& s)
{
    numscan n;
    for (char c : s)
        numfeed(n, c);
    return n;
}

TEST(Dosnum, ConvertsLikeTheDosRuntime)
{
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

// A text handed over in two pieces, split anywhere, converts as if whole:
// the reader feeds numtake each piece, and a character numtake stops at
// ends the number, as numfeed would have it.
TEST(Dosnum, ATextSplitAnywhereConvertsAsIfWhole)
{
    const char* texts[] = {"  \t-0012,", "+5",  "32767", "-32768", "32768",
                           "6553600",    "- 5", "12x34", "x12",    "123456789012345678901234567890",
                           "  +",        "7"};
    for (std::string t : texts) {
        numscan whole = scanned(t);
        int16_t want = 0;
        bool wantfits = numfits(whole, &want);
        for (std::size_t k = 0; k <= t.size(); ++k) {
            numscan n;
            for (auto [from, to] : {std::pair{t.data(), t.data() + k}, std::pair{t.data() + k, t.data() + t.size()}})
                for (const char* p = numtake(n, from, to); p != to; p = numtake(n, p + 1, to))
                    numfeed(n, *p);
            int16_t got = 0;
            EXPECT_EQ(numfits(n, &got), wantfits) << t << " split after " << k;
            EXPECT_EQ(got, want) << t << " split after " << k;
            EXPECT_EQ(numlow(n), numlow(whole)) << t << " split after " << k;
        }
    }
}

// A reader whose text has an end of its own (the newline of a line) has
// numtake stop there, even where white space would be taken.
TEST(Dosnum, TheCallersStopEndsTheTextBeforeWhiteSpace)
{
    struct {
        const char* text;
        std::size_t stopped;  // where numtake stops with stop '\n'
    } cases[] = {{" \n5", 1}, {"\n", 0}, {"-\n5", 1}, {"12\n3", 2}, {"\t\v\f\r 7", 6}};
    for (const auto& c : cases) {
        numscan n;
        std::string_view t = c.text;
        EXPECT_EQ(numtake(n, t.data(), t.data() + t.size(), '\n') - t.data(), static_cast<std::ptrdiff_t>(c.stopped))
            << c.text;
    }
}

// Every 16-bit value, written as a formatted %d writes it.
TEST(Dosnum, NumtextWritesEveryValuePlainly)
{
    for (int v = -32768; v <= 32767; ++v) {
        std::array<char, numroom> buf{};
        char* e = numtext(buf.data(), static_cast<int16_t>(v));
        ASSERT_EQ(std::string(buf.data(), e), std::to_string(v));
    }
}

// The unsigned counts: the low 16 bits, unless the value itself would wrap.
TEST(Dosnum, UnsignedCountsThatWouldWrapAreRefused)
{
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

// Plain digits, with or without leading zeros, converted at once: each
// value in its lane, whatever lies before the digits; the digit words of
// two pairs added first give their sums.
TEST(Dosnum, PlainDigitPairsConvertAtOnce)
{
    for (unsigned d1 = 1; d1 <= 4; ++d1)
        for (unsigned d2 = 1; d2 <= 4; ++d2)
            for (unsigned v = 0; v < 10000; v += d1 + d2 == 8 ? 1 : 13) {
                // Texts of d1 and d2 digits, leading zeros included.
                std::string t1 = std::to_string(10000 + v).substr(5 - d1);
                std::string t2 = std::to_string(10000 + 9999 - v).substr(5 - d2);
                std::string s = "9-,\r" + t1 + "," + t2 + "\r\n";
                const char* e1 = s.data() + 4 + d1;
                uint64_t w = numdigits(e1, d1, e1 + 1 + d2, d2);
                uint64_t one = numpair(w), two = numpair(w + w);
                ASSERT_EQ(one & 0xFFFFFFFFu, std::stoul(t1)) << s;
                ASSERT_EQ(one >> 32, std::stoul(t2)) << s;
                ASSERT_EQ(two & 0xFFFFFFFFu, 2 * std::stoul(t1)) << s;
                ASSERT_EQ(two >> 32, 2 * std::stoul(t2)) << s;
            }
}
