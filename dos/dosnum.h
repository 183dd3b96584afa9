// Decimal text to 16-bit integers, the DOS runtime way: leading white
// space skipped, an optional sign, the digits up to the first other
// character; no digits give 0. The text may come one character at a time,
// so that a number of any length needs no buffer.
//
// Nothing here fails.
#pragma once

#include <cstdint>
#include <string_view>

struct numscan {
    int state = 0;  // 0 leading blanks, 1 after the sign, 2 digits, 3 done
    bool neg = false;
    bool big = false;  // the magnitude has passed 65535
    uint32_t mag = 0;
    uint16_t low = 0;  // the low 16 bits of the magnitude
};

inline void numfeed(numscan& n, char c)
{
    if (n.state == 3)
        return;
    if (c >= '0' && c <= '9') {
        n.state = 2;
        unsigned d = static_cast<unsigned>(c - '0');
        n.low = static_cast<uint16_t>(n.low * 10u + d);
        if (!n.big) {
            n.mag = n.mag * 10u + d;
            n.big = n.mag > 65535u;
        }
        return;
    }
    if (n.state == 0) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r')
            return;
        if (c == '+' || c == '-') {
            n.neg = c == '-';
            n.state = 1;
            return;
        }
    }
    n.state = 3;
}

// The low 16 bits, as the DOS runtime keeps them.
int16_t numlow(const numscan& n);

// The exact value, or false when it lies outside -32768..32767.
bool numfits(const numscan& n, int16_t* out);

// For the counts kept unsigned: the low 16 bits as DOS keeps them, or false
// when the value itself lies outside -32768..65535 and so would wrap.
bool numfitsu(const numscan& n, uint16_t* out);

// A whole text converted: the low 16 bits of its value.
int16_t atoi16(std::string_view s);
