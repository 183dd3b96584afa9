/*
 * Converts decimal text one character at a time: numfeed only ever moves the state forward, and
 * numlow and numfits read the result at any point without changing it.
 */
#include "combiner/numscan.h"

namespace {

bool isdosspace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

void numfeed(numscan& n, char c)
{
    bool digit = c >= '0' && c <= '9';
    if (n.state == 0 && isdosspace(c))
        return;
    if (n.state == 0 && (c == '+' || c == '-')) {
        n.neg = c == '-';
        n.state = 1;
        return;
    }
    if (n.state == 3 || !digit) {
        n.state = 3;
        return;
    }
    n.state = 2;
    unsigned d = static_cast<unsigned>(c - '0');
    n.low = static_cast<uint16_t>(n.low * 10u + d);
    // Once big is set, mag stops growing, so it stays at most 327689 and cannot wrap; low goes on,
    // so 65536 ends with low 0.
    if (!n.big) {
        n.mag = n.mag * 10u + d;
        n.big = n.mag > 32768u;
    }
}

int16_t numlow(const numscan& n)
{
    return static_cast<int16_t>(n.neg ? static_cast<uint16_t>(0u - n.low) : n.low);
}

bool numfits(const numscan& n, int16_t* out)
{
    if (n.big || n.mag > (n.neg ? 32768u : 32767u))
        return false;
    *out = numlow(n);
    return true;
}
