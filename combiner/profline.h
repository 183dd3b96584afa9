// A profile's lines walked the one way the screens' engine and the batch
// combine share: the first line's two counts, and each question block's
// choice count.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dos/shared/dosnum.h"

// The first line: the question count and the block base from its first
// ten characters, each ended by a comma.
struct countsline {
    int commas = 0;    // how many of the two a comma ended
    int toolarge = 0;  // 1 or 2: that count is past 16 bits; 0 when none is
};

inline countsline walkcounts(const char* line, uint16_t* q, uint16_t* demog)
{
    countsline r;
    numscan temps;
    for (std::size_t i = 0; i < 10 && line[i] != 0 && r.commas < 2; ++i) {
        if (line[i] != ',') {
            numfeed(temps, line[i]);
            continue;
        }
        if (!numfitsu(temps, r.commas == 0 ? q : demog)) {
            r.toolarge = r.commas + 1;
            return r;
        }
        ++r.commas;
        temps = numscan{};
    }
    return r;
}

// The first line of a question block: the choice count is the number
// after the first comma, later commas passed over.

struct questionline {
    bool comma = false;  // the line has one, so a choice count
    bool fits = false;   // that count is a 16-bit number
    int16_t choices = 0;
};

// c is the line's first character, next gives the rest and -1 at the end
// of the text; the whole line is read.
template <class Next>
questionline walkquestion(int c, Next next)
{
    questionline q;
    numscan count;
    for (; c >= 0 && c != '\n'; c = next()) {
        if (c == ',')
            q.comma = true;
        else if (q.comma)
            numfeed(count, static_cast<char>(c));
    }
    q.fits = q.comma && numfits(count, &q.choices);
    return q;
}
