// The body line nearly every data file is made of, recognised whole: the
// merge of two files and the batch combine of many take these lines in
// runs, every other line by the full rule.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#include <tmmintrin.h>
#define PLAIN_SSSE3 1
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

#if defined(PLAIN_SSSE3)
// Where the processor has SSSE3, the merge of two files takes a pair of
// plain lines at once: each line's digits put in place by one shuffle, the
// two lines' added digit by digit and made values in two multiplications.
// By the shape of a line's first ten characters (as plainshapes): where
// the first number ends (bits 0-7), where the second does (8-15), and the
// offset of the shuffle in pairshuffles (16-23); 0 for any other shape.
inline constexpr auto pairshapes = [] {
    std::array<uint32_t, 1024> t{};
    for (unsigned i = 0; i < t.size(); ++i)
        if (unsigned shape = plainshapes[i]) {
            unsigned a = shape & 0xFFu, e = shape >> 8, b = e - a - 1;
            t[i] = a | e << 8 | ((a - 1) * 4 + (b - 1)) * 16 << 16;
        }
    return t;
}();
// For each shape, the shuffle: bytes 0 to 3 the first number's digits,
// its last in byte 3; bytes 4 to 7 the second's, its last in byte 7; the
// rest 0 (0x80 selects none).
alignas(16) inline constexpr auto pairshuffles = [] {
    std::array<std::array<uint8_t, 16>, 16> t{};
    for (unsigned a = 1; a <= 4; ++a)
        for (unsigned b = 1; b <= 4; ++b) {
            std::array<uint8_t, 16>& s = t[(a - 1) * 4 + (b - 1)];
            s.fill(0x80);
            for (unsigned i = 0; i < a; ++i)
                s[3 - i] = static_cast<uint8_t>(a - 1 - i);
            for (unsigned i = 0; i < b; ++i)
                s[7 - i] = static_cast<uint8_t>(a + b - i);
        }
    return t;
}();

// The plain line at p: its length (0 for any other line) and its digits,
// less '0', in the places pairshuffles gives them. As plainat, at least
// plainmax characters of text are at p, and 16 bytes may be loaded there.
[[gnu::target("ssse3")]] inline std::size_t plaindigits(const char* p, __m128i* digits)
{
    __m128i d = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8('0'));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d)));
    std::size_t shape = pairshapes[mask & 0x3FFu];
    std::size_t a = shape & 0xFFu, e = (shape >> 8) & 0xFFu;
    if (shape == 0 || p[a] != ',')
        return 0;
    constexpr uint16_t crlf = std::endian::native == std::endian::little ? 0x0A0D : 0x0D0A;
    uint16_t end;
    std::memcpy(&end, p + e, 2);
    std::size_t len = e + 2;
    if (end != crlf) [[unlikely]] {
        if (p[e] != '\n')
            return 0;
        len = e + 1;
    }
    *digits =
        _mm_shuffle_epi8(d, _mm_load_si128(reinterpret_cast<const __m128i*>(pairshuffles[0].data() + (shape >> 16))));
    return len;
}

// Digits in the places plaindigits puts them, each at most 255: the
// values they make, the first number's in the lowest 32 bits, the
// second's in the next.
[[gnu::target("ssse3")]] inline __m128i pairvalues(__m128i digits)
{
    __m128i tens = _mm_maddubs_epi16(digits, _mm_setr_epi8(10, 1, 10, 1, 10, 1, 10, 1, 0, 0, 0, 0, 0, 0, 0, 0));
    return _mm_madd_epi16(tens, _mm_setr_epi16(100, 1, 100, 1, 0, 0, 0, 0));
}

// The digits of two plain lines (plaindigits), added: the values of the
// sums, as numpair gives them.
[[gnu::target("ssse3")]] inline uint64_t pairsums(__m128i x, __m128i y)
{
    return static_cast<uint64_t>(_mm_cvtsi128_si64(pairvalues(_mm_add_epi8(x, y))));
}

// Whether this processor has SSSE3, asked once.
inline bool hasssse3()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif

// --- Runs of the plain lines of many inputs -------------------------------

// The sums of a line of many inputs in one word: the first numbers' in
// the lower 32 bits, the second numbers' in the upper, which no thousands
// of plain numbers fill. Each sum of one step fits a data file when the
// whole sums do, as every plain number is positive.
inline bool sumsfit(uint64_t sums) { return (sums & 0xFFFFFFFFu) <= 32767 && (sums >> 32) <= 32767; }

// The k inputs of a line that gave theirs taken back, each to its start.
inline void takeback(const char** at, const std::size_t* lens, std::size_t k)
{
    while (k > 0) {
        --k;
        at[k] -= lens[k];
    }
}

// At most run lines of the n inputs at at, as long as every one gives a
// plain line and put takes their sums (put(sums) false: not this line).
// How many were done; at moved on past them, lens the lengths of the
// inputs' last lines. A line not done is taken back.
template <class Put>
inline int64_t plainlinesof(const char** at, std::size_t* lens, std::size_t n, int64_t run, Put& put)
{
    int64_t done = 0;
    for (; done < run; ++done) {
        uint64_t sums = 0;
        std::size_t k = 0;
        for (; k < n; ++k) {
            uint64_t digits;
            std::size_t len = plainat(at[k], &digits);
            if (len == 0)
                break;
            at[k] += len;
            lens[k] = len;
            sums += numpair(digits);
        }
        if (k < n || !put(sums)) {
            takeback(at, lens, k);
            break;
        }
    }
    return done;
}

#if defined(PLAIN_SSSE3)
// plainlinesof where the processor has SSSE3: the same lines, the same
// sums, the digits of up to 28 inputs added in their bytes (28 nines are
// 252) before they are made values.
template <class Put>
[[gnu::target("ssse3")]] inline int64_t plainlinesofx(const char** at, std::size_t* lens, std::size_t n, int64_t run,
                                                      Put& put)
{
    int64_t done = 0;
    for (; done < run; ++done) {
        __m128i sums = _mm_setzero_si128(), digits = sums;
        std::size_t k = 0;
        for (std::size_t part = 0; k < n; part = k) {
            for (std::size_t end = std::min(n, part + 28); k < end; ++k) {
                __m128i d = _mm_setzero_si128();
                std::size_t len = plaindigits(at[k], &d);
                if (len == 0)
                    break;
                at[k] += len;
                lens[k] = len;
                digits = _mm_add_epi8(digits, d);
            }
            sums = _mm_add_epi32(sums, pairvalues(digits));
            digits = _mm_setzero_si128();
            if (k < std::min(n, part + 28))
                break;
        }
        if (k < n || !put(static_cast<uint64_t>(_mm_cvtsi128_si64(sums)))) {
            takeback(at, lens, k);
            break;
        }
    }
    return done;
}

// plainlinesofx of one input.
template <class Put>
[[gnu::target("ssse3")]] inline int64_t plainlineofx(const char** at, int64_t run, Put& put)
{
    const char* p = *at;
    int64_t done = 0;
    for (; done < run; ++done) {
        __m128i d = _mm_setzero_si128();
        std::size_t len = plaindigits(p, &d);
        if (len == 0 || !put(static_cast<uint64_t>(_mm_cvtsi128_si64(pairvalues(d)))))
            break;
        p += len;
    }
    *at = p;
    return done;
}
#endif
