// A decimal number read one character at a time, the way the DOS runtime
// converts text (leading white space, an optional sign, the digits up to
// the first other character; no digits give 0), so that a number text of
// any length needs no buffer.
#pragma once

#include <cstdint>

struct numscan {
    uint8_t state = 0;  // 0 leading blanks, 1 after the sign, 2 digits, 3 done
    bool neg = false;
    bool big = false;   // the magnitude has passed 32768
    uint32_t mag = 0;
    uint16_t low = 0;   // the low 16 bits of the magnitude
};

void numfeed(numscan& n, char c);

// The low 16 bits, as the DOS runtime keeps them.
int16_t numlow(const numscan& n);

// The exact value, or false when it lies outside -32768..32767.
bool numfits(const numscan& n, int16_t* out);
