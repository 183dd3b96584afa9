// The body line nearly every data file is made of, recognised whole: the
// merge of two files and the batch combine of many take these lines in
// runs, every other line by the full rule.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dos/shared/dosnum.h"

// The longest plain body line, "9999,9999\r\n", and the room a line of
// sums takes while it is made: the longest, "-32768,-32768\r\n", less the
// second number, and the room numtext may write in for it.
constexpr std::size_t plainmax = 11;
constexpr std::size_t summax = 7 + numroom;

// The line nearly every body line is: one to four digits, a comma, one to
// four digits and the line end. Its length, and its numbers' digits as
// numdigits gives them (the values the full rule gives); 0 for any other line, which
// the full rule takes. At least plainmax characters of text are at p, and
// 16 bytes may be loaded from there, and the 3 before it.
#if defined(__SSE2__)
// The plain shapes by which of a line's first ten characters are digits
// (bit i for character i): one to four digits, another character, one to
// four digits, another character. For each, where the first number ends
// and where the second does; 0 for any other.
inline constexpr auto plainshapes = [] {
    std::array<uint16_t, 1024> t{};
    for (unsigned a = 1; a <= 4; ++a)
        for (unsigned b = 1; b <= 4; ++b) {
            unsigned e = a + 1 + b, digits = ((1u << a) - 1) | ((1u << b) - 1) << (a + 1);
            // Whatever the characters after the second number's end are.
            for (unsigned rest = 0; rest < 1u << (9 - e); ++rest)
                t[digits | rest << (e + 1)] = static_cast<uint16_t>(a | e << 8);
        }
    return t;
}();
#endif

inline std::size_t plainat(const char* p, uint64_t* pair)
{
#if defined(__SSE2__)
    // Which of the 16 characters are digits, at once, and so the shape.
    __m128i d = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8('0'));
    auto digits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d)));
    unsigned shape = plainshapes[digits & 0x3FFu];
    if (shape == 0)
        return 0;
    unsigned a = shape & 0xFFu, e = shape >> 8, b = e - a - 1;
    if (p[a] != ',')
        return 0;
#else
    auto run = [](const char* q) {
        unsigned n = 0;
        while (n < 5 && static_cast<unsigned char>(q[n]) - unsigned{'0'} < 10)
            ++n;
        return n;
    };
    unsigned a = run(p);
    unsigned b = a - 1 > 3 ? 0 : run(p + a + 1);
    if (a - 1 > 3 || b - 1 > 3 || p[a] != ',')
        return 0;
    unsigned e = a + 1 + b;
#endif
    // Mostly CR LF, tested as one 16-bit word.
    constexpr uint16_t crlf = std::endian::native == std::endian::little ? 0x0A0D : 0x0D0A;
    uint16_t end;
    std::memcpy(&end, p + e, 2);
    std::size_t len;
    if (end == crlf)
        len = e + 2;
    else if (p[e] == '\n')
        len = e + 1;
    else
        return 0;
    *pair = numdigits(p + a, a, p + e, b);
    return len;
}
