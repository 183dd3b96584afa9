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

// The texts of 0 to 32767 as %d writes them, each in a word: the digits
// from its lowest byte on, their count in its top byte. Used where the
// machine is little-endian only.
extern const std::array<uint64_t, 32768> numtexts;

// The decimal text of v as a formatted %d writes it: a minus sign when
// negative, then the digits, without blanks or leading zeros. Returns their
// end; up to numroom bytes at p may be written, beyond it too.
constexpr std::size_t numroom = 9;
inline char* numtext(char* p, int16_t v)
{
    unsigned u = static_cast<uint16_t>(v);
    if (v < 0) {
        *p++ = '-';
        u = 0x10000u - u;
    }
    if constexpr (std::endian::native == std::endian::little) {
        if (u < numtexts.size()) {
            uint64_t w = numtexts[u];
            std::memcpy(p, &w, 8);
            return p + (w >> 56);
        }
    }
    char* e = p + 1 + (u >= 10u) + (u >= 100u) + (u >= 1000u) + (u >= 10000u);
    for (char* q = e; q != p; u /= 10u)
        *--q = static_cast<char>('0' + u % 10u);
    return e;
}

// The text of 0 <= u <= 32767, as numtext writes it; up to 8 bytes at p
// may be written.
inline char* numtextu(char* p, unsigned u)
{
    if constexpr (std::endian::native == std::endian::little) {
        uint64_t w = numtexts[u];
        std::memcpy(p, &w, 8);
        return p + (w >> 56);
    } else {
        return numtext(p, static_cast<int16_t>(u));
    }
}

// Two numbers of plain digits (1 to 4 each, d1 ending before e1 and d2
// before e2; the 4 bytes before each end may be read), their values in
// two steps: numdigits puts their digits in one word, numpair makes the
// values of it, the first in the low 32 bits, the second in the high
// ones, so that the values of many pairs add up lane by lane. The digit
// words of two pairs may be added before numpair, which gives their sums
// (a digit of 18 still pairs without a carry). Where the machine is
// little-endian, with no loop over the digits: the 4 bytes that end with
// each number's last digit, what lies before its first one cleared, then
// the digits paired, then the pairs.
inline uint64_t numdigits(const char* e1, unsigned d1, const char* e2, unsigned d2)
{
    if constexpr (std::endian::native == std::endian::little) {
        static constexpr std::array<uint32_t, 5> keep = {0, 0x0F000000u, 0x0F0F0000u, 0x0F0F0F00u, 0x0F0F0F0Fu};
        uint32_t a, b;
        std::memcpy(&a, e1 - 4, 4);
        std::memcpy(&b, e2 - 4, 4);
        return uint64_t{a & keep[d1]} | uint64_t{b & keep[d2]} << 32;
    } else {
        auto value = [](const char* e, unsigned d) {
            uint64_t v = 0;
            for (const char* p = e - d; p != e; ++p)
                v = v * 10u + static_cast<unsigned>(*p - '0');
            return v;
        };
        return value(e1, d1) | value(e2, d2) << 32;
    }
}

inline uint64_t numpair(uint64_t y)
{
    if constexpr (std::endian::native == std::endian::little) {
        y = (y * 10u + (y >> 8)) & 0x00FF00FF00FF00FFu;
        return (y * 100u + (y >> 16)) & 0x0000FFFF0000FFFFu;
    } else {
        return y;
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

// The sum of two 16-bit numbers, or false when it lies outside
// -32768..32767 (where DOS would have wrapped it).
inline bool addfits(int16_t a, int16_t b, int16_t* sum)
{
    int32_t s = int32_t{a} + int32_t{b};
    if (s < -32768 || s > 32767)
        return false;
    *sum = static_cast<int16_t>(s);
    return true;
}

// For the counts kept unsigned: the low 16 bits as DOS keeps them, or false
// when the value itself lies outside -32768..65535 and so would wrap.
bool numfitsu(const numscan& n, uint16_t* out);

// A whole text converted: the low 16 bits of its value.
int16_t atoi16(std::string_view s);
