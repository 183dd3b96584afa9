/*
 * Fills the digit table at compile time and holds the conversions that are not inline.
 */
#include "dos/shared/dosnum.h"

constinit const std::array<uint64_t, 32768> numtexts = [] {
    std::array<uint64_t, 32768> t{};
    for (uint64_t i = 0; i < t.size(); ++i) {
        uint64_t n = 1u + (i >= 10u) + (i >= 100u) + (i >= 1000u) + (i >= 10000u);
        uint64_t w = n << 56;
        // For 42, '2' goes to byte 1, then '4' to byte 0, below the count 2 in byte 7.
        for (uint64_t v = i, k = n; k-- > 0; v /= 10)
            w |= ('0' + v % 10) << (8 * k);
        t[i] = w;
    }
    return t;
}();

bool numfitsu(const numscan& n, uint16_t* out)
{
    if (n.big || (n.neg && n.low > 32768u))
        return false;
    *out = static_cast<uint16_t>(numlow(n));
    return true;
}

int16_t atoi16(std::string_view s)
{
    numscan n;
    for (char c : s)
        numfeed(n, c);
    return numlow(n);
}
