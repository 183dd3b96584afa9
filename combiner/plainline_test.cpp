#include "combiner/plainline.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// Every line of one to four digits, a comma and one to four digits, ended
// by CR LF, by LF alone or by something else, and the same with a
// character of it changed: the merge of two files takes each pair of
// lines as plainat takes each line, its length and its numbers' sums.
TEST(Plainline, APairOfLinesAsEachLineByItself)
{
#if defined(PLAIN_SSSE3)
    if (!hasssse3())
        GTEST_SKIP() << "the processor has no SSSE3";
    const std::string numbers[] = {"7", "40", "905", "9999"};
    const std::string ends[] = {"\r\n", "\n", "\r7", "\r\r\n", ",\r\n", "7\r\n"};
    std::vector<std::string> lines;
    for (const std::string& x : numbers)
        for (const std::string& y : numbers)
            for (const std::string& end : ends) {
                std::string line = x + "," + y + end;
                lines.push_back(line);
                // Each character in turn made another, and a blank.
                for (std::size_t i = 0; i < line.size(); ++i)
                    for (char c : {'x', ' ', '0'}) {
                        std::string other = line;
                        other[i] = c;
                        lines.push_back(other);
                    }
            }
    int plain = 0;
    for (const std::string& l : lines) {
        // Padded as a buffer's text is, with more text after the line.
        std::string a = std::string(16, '5') + l + "12,34\r\n" + std::string(16, 0);
        std::string b = std::string(16, '5') + "321,9\r\n" + std::string(16, 0);
        uint64_t da = 0, db = 0;
        std::size_t want = plainat(a.data() + 16, &da);
        plainat(b.data() + 16, &db);
        __m128i xa = _mm_setzero_si128(), xb = xa;
        std::size_t got = plaindigits(a.data() + 16, &xa);
        ASSERT_EQ(plaindigits(b.data() + 16, &xb), 7u);
        EXPECT_EQ(got, want) << l;
        if (want != 0 && got == want) {
            ++plain;
            EXPECT_EQ(pairsums(xa, xb), numpair(da + db)) << l;
        }
    }
    EXPECT_GT(plain, 16 * 2);
#else
    GTEST_SKIP() << "built without SSSE3's instructions";
#endif
}

}  // namespace
