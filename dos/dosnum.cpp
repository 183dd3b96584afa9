#include "dos/dosnum.h"

int16_t numlow(const numscan& n) { return static_cast<int16_t>(n.neg ? static_cast<uint16_t>(0u - n.low) : n.low); }

bool numfits(const numscan& n, int16_t* out)
{
    if (n.big || n.mag > (n.neg ? 32768u : 32767u))
        return false;
    *out = numlow(n);
    return true;
}

bool numfitsu(const numscan& n, uint16_t* out)
{
    if (n.big || (n.neg && n.mag > 32768u))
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
