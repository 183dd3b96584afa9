/*
 * Narrows scanned numbers to 16 bits.
 */
#include "dos/dosnum.h"

bool numfitsu(const numscan& n, uint16_t* out)
{
    // -32768 fits, as 0x8000; -32769 does not.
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
