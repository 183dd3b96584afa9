// Decimal text to 16-bit integers, the DOS runtime way: leading white
// space skipped, an optional sign, the digits up to the first other
// character; no digits give 0. The text may come in pieces of any size,
// down to one character at a time, so that a number of any length needs no
// buffer.
//
// Nothing here fails.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

struct numscan {
    int state = 0;  // 0 leading blanks, 1 after the sign, 2 digits, 3 done
    bool neg = false;
    bool big = false;  // the magnitude has passed 65535
    uint16_t low = 0;  // the low 16 bits of the magnitude: all of it until big
};

// The DOS rule itself, on text held in memory: takes from [p, end) the
// characters that carry the number on (leading white space, the sign, the
// digits) and returns where it stopped: at end, or at the first character
// that would end the number, which it leaves to the caller. So a reader
// that drops some characters (the carriage returns of a text file) can
// resume after them, and a text split anywhere converts as if whole. It
// also stops at stop, which ends the caller's text wherever it stands
// (the newline of a line, before it could count as white space); 0 stops
// nothing that would not end the number anyway.
inline const char* numtake(numscan& n, const char* p, const char* end, char stop = 0)
{
    // Mostly the text starts with its digits.
    if (n.state == 0 && p != end && static_cast<unsigned char>(*p) - unsigned{'0'} < 10)
        n.state = 2;
    for (; p != end && n.state < 2; ++p) {
        char c = *p;
        if (c == stop)
            return p;
        if (c >= '0' && c <= '9') {
            n.state = 2;
            break;
        }
        if (n.state == 1)
            return p;
        if (c == '+' || c == '-') {
            n.neg = c == '-';
            n.state = 1;
        } else if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r') {
            return p;
        }
    }
    if (n.state != 2)
        return p;
    // The digits, the magnitude growing only: once past 65535 it stays so.
    unsigned low = n.low;
    bool big = n.big;
    for (; p != end; ++p) {
        unsigned d = static_cast<unsigned char>(*p) - unsigned{'0'};
        if (d > 9)
            break;
        low = low * 10u + d;
        big = big || low > 0xFFFFu;
        low &= 0xFFFFu;
    }
    n.low = static_cast<uint16_t>(low);
    n.big = big;
    return p;
}

// One character more of the text: a character that does not carry the
// number on ends it, and what follows is passed over.
inline void numfeed(numscan& n, char c)
{
    if (numtake(n, &c, &c + 1) == &c)
        n.state = 3;
}

// The texts of 0 to 9999 as four digits, leading zeros included, each in
// a word whose lowest byte is the first digit when the machine is
// little-endian (the only order the word is used in).
inline constexpr auto numfours = [] {
    std::array<uint32_t, 10000> t{};
    for (uint32_t i = 0; i < 10000; ++i)
        t[i] = (uint32_t{'0'} + i / 1000) | (uint32_t{'0'} + i / 100 % 10) << 8 | (uint32_t{'0'} + i / 10 % 10) << 16 |
               (uint32_t{'0'} + i % 10) << 24;
    return t;
}();

// The decimal text of v as a formatted %d writes it: a minus sign when
// negative, then the digits, without blanks or leading zeros. Returns their
// end; up to 6 bytes at p may be written, beyond it too.
inline char* numtext(char* p, int16_t v)
{
    unsigned u = static_cast<uint16_t>(v);
    if (v < 0) {
        *p++ = '-';
        u = 0x10000u - u;
    }
    if constexpr (std::endian::native == std::endian::little) {
        // Four digits from the table, the leading zeros shifted out.
        if (u >= 10000u) {
            *p++ = static_cast<char>('0' + u / 10000u);
            std::memcpy(p, &numfours[u % 10000u], 4);
            return p + 4;
        }
        unsigned n = 1u + (u >= 10u) + (u >= 100u) + (u >= 1000u);
        uint32_t w = numfours[u] >> (8u * (4u - n));
        std::memcpy(p, &w, 4);
        return p + n;
    } else {
        char* e = p + 1 + (u >= 10u) + (u >= 100u) + (u >= 1000u) + (u >= 10000u);
        for (char* q = e; q != p; u /= 10u)
            *--q = static_cast<char>('0' + u % 10u);
        return e;
    }
}

// The value of d plain digits (1 to 4) at p; 4 bytes at p may be read.
// Taken at once, with no loop over the digits where the machine is
// little-endian: the digits moved to the top of a word, then paired.
inline unsigned numdigits(const char* p, unsigned d)
{
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t y;
        std::memcpy(&y, p, 4);
        y = (y << (8u * (4u - d))) & 0x0F0F0F0Fu;
        y = (y * 10u + (y >> 8)) & 0x00FF00FFu;
        return (y * 100u + (y >> 16)) & 0xFFFFu;
    } else {
        unsigned v = 0;
        for (unsigned i = 0; i < d; ++i)
            v = v * 10u + static_cast<unsigned>(p[i] - '0');
        return v;
    }
}

// The low 16 bits, as the DOS runtime keeps them.
inline int16_t numlow(const numscan& n)
{
    return static_cast<int16_t>(n.neg ? static_cast<uint16_t>(0u - n.low) : n.low);
}

// The exact value, or false when it lies outside -32768..32767.
inline bool numfits(const numscan& n, int16_t* out)
{
    if (n.big || n.low > (n.neg ? 32768u : 32767u))
        return false;
    *out = numlow(n);
    return true;
}

// For the counts kept unsigned: the low 16 bits as DOS keeps them, or false
// when the value itself lies outside -32768..65535 and so would wrap.
bool numfitsu(const numscan& n, uint16_t* out);

// A whole text converted: the low 16 bits of its value.
int16_t atoi16(std::string_view s);
