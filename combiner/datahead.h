// The header line of a data file, walked the one way the screens' engine
// and the batch combine share: fields 1, 3, 4 and 5 are converted, field 2
// and any beyond the fifth are passed over, and the end of the text ends
// the line like a newline.
#pragma once

#include <array>
#include <cstdint>

#include "dos/shared/dosnum.h"

struct headline {
    int fields = 0;  // how many the line has; 0 when the text was empty
    int bad = 0;     // the first of fields 1, 3, 4, 5 outside 16 bits, or 0
};

// next gives the line's characters, carriage returns dropped, and -1 at the
// end of the text; f are where fields 1, 3, 4 and 5 go. The whole line is
// read, whatever it holds.
template <class Next>
headline walkheader(Next next, const std::array<int16_t*, 4>& f)
{
    headline h;
    int field = 1;
    numscan temps;
    int c = next();
    if (c < 0)
        return h;
    for (;; c = next()) {
        if (c < 0 || c == '\n') {
            h.fields = field;
            if (field >= 5 && h.bad == 0 && !numfits(temps, f[3]))
                h.bad = 5;
            return h;
        }
        if (field == 2 || field >= 6) {
            if (c == ',')
                ++field;
            continue;
        }
        if (c != ',') {
            numfeed(temps, static_cast<char>(c));
            continue;
        }
        int16_t* dest = field == 1 ? f[0] : field == 3 ? f[1] : field == 4 ? f[2] : nullptr;
        if (dest && h.bad == 0 && !numfits(temps, dest))
            h.bad = field;
        temps = numscan{};
        ++field;
    }
}
