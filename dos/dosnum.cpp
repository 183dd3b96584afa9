#include "dos/dosnum.h"

namespace {

bool isdosspace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Walks the text once; *wrapped gets the low 16 bits, *fits whether the
// exact value is in range. Accumulates in a bounded magnitude so that any
// number of digits is safe.
void scan(std::string_view s, uint16_t* wrapped, bool* fits)
{
    std::size_t i = 0;
    while (i < s.size() && isdosspace(s[i]))
        ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        neg = s[i++] == '-';
    uint16_t low = 0;
    uint32_t mag = 0;
    bool big = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        unsigned d = static_cast<unsigned>(s[i] - '0');
        low = static_cast<uint16_t>(low * 10u + d);
        if (!big) {
            mag = mag * 10u + d;
            if (mag > 32768u)
                big = true;
        }
    }
    if (neg)
        low = static_cast<uint16_t>(0u - low);
    *wrapped = low;
    *fits = !big && (neg ? mag <= 32768u : mag <= 32767u);
}

}  // namespace

int16_t atoi16(std::string_view s)
{
    uint16_t w;
    bool f;
    scan(s, &w, &f);
    return static_cast<int16_t>(w);
}

bool atoi16fits(std::string_view s, int16_t* out)
{
    uint16_t w;
    bool f;
    scan(s, &w, &f);
    if (f)
        *out = static_cast<int16_t>(w);
    return f;
}
