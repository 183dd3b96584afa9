// The first line of a profile's question block, walked the one way the
// screens' engine and the batch combine share: the choice count is the
// number after the first comma, later commas passed over.
#pragma once

#include <cstdint>

#include "dos/dosnum.h"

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
